#!/usr/bin/env python3
"""The other participant of the voice tests.

Joins a room on the local LiveKit server with the LiveKit Python SDK, optionally
publishes a sine tone as a microphone track, and measures the frequency of the first
audio track it hears. Reports on standard output, one JSON object per line:
  {"event": "joined"}, {"event": "published", "sid": ...},
  {"event": "heard", "frequency": Hz, "rms": level, "participant": identity}
It mutes and unmutes its tone when told so by a line "mute" or "unmute" on its standard
input (answering {"event": "muted"} / {"event": "unmuted"}), so a test decides when,
from what it has observed. It leaves when its standard input closes or after --timeout
seconds.
The API key and secret come from LIVEKIT_API_KEY and LIVEKIT_API_SECRET.
"""
import argparse
import asyncio
import json
import logging
import math
import os
import sys

import numpy as np
from livekit import rtc

from livekit_token import access_token

SAMPLE_RATE = 48000
FRAME_SAMPLES = 480


def emit(**fields):
    print(json.dumps(fields), flush=True)


def frequency_of(samples: np.ndarray) -> float:
    """Peak of the windowed spectrum, refined by parabolic interpolation."""
    x = samples.astype(np.float64)
    x -= x.mean()
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    spectrum[:3] = 0
    k = int(np.argmax(spectrum))
    if 0 < k < len(spectrum) - 1:
        a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
        k = k + 0.5 * (a - c) / (a - 2 * b + c)
    return float(k * SAMPLE_RATE / len(x))


def set_muted(publications, muted: bool):
    for publication in publications:
        if muted:
            publication.track.mute()
        else:
            publication.track.unmute()
    emit(event="muted" if muted else "unmuted")


async def publish_tone(room: rtc.Room, hz: float, amplitude: float, publications: list):
    source = rtc.AudioSource(SAMPLE_RATE, 1, queue_size_ms=100)
    track = rtc.LocalAudioTrack.create_audio_track("tone", source)
    options = rtc.TrackPublishOptions(source=rtc.TrackSource.SOURCE_MICROPHONE)
    publication = await room.local_participant.publish_track(track, options)
    emit(event="published", sid=publication.sid)
    publications.append(publication)
    n = 0
    while True:
        t = (np.arange(FRAME_SAMPLES) + n) / SAMPLE_RATE
        samples = (amplitude * 32767 * np.sin(2 * math.pi * hz * t)).astype(np.int16)
        frame = rtc.AudioFrame(samples.tobytes(), SAMPLE_RATE, 1, FRAME_SAMPLES)
        await source.capture_frame(frame)
        n += FRAME_SAMPLES


async def listen(track: rtc.Track, identity: str, seconds: float):
    stream = rtc.AudioStream(track, sample_rate=SAMPLE_RATE, num_channels=1)
    collected = []
    wanted = int(seconds * SAMPLE_RATE)
    have = 0
    async for event in stream:
        samples = np.frombuffer(event.frame.data, dtype=np.int16)
        level = float(np.sqrt(np.mean(samples.astype(np.float64) ** 2))) if len(samples) else 0.0
        if have == 0 and level < 100:
            continue  # silence before the speaker starts
        collected.append(samples.copy())
        have += len(samples)
        if have >= wanted:
            audio = np.concatenate(collected)
            emit(event="heard", frequency=frequency_of(audio),
                 rms=float(np.sqrt(np.mean(audio.astype(np.float64) ** 2))), participant=identity)
            break
    await stream.aclose()


async def follow_commands(publications: list):
    """Mutes and unmutes on request until standard input closes."""
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            return
        command = line.strip()
        if command in ("mute", "unmute"):
            set_muted(publications, command == "mute")


async def main():
    logging.getLogger("livekit").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--room", required=True)
    parser.add_argument("--identity", default="peer")
    parser.add_argument("--publish-hz", type=float, default=0.0)
    parser.add_argument("--amplitude", type=float, default=0.3)
    parser.add_argument("--listen-seconds", type=float, default=0.0)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()

    room = rtc.Room()
    tasks = []
    publications = []

    @room.on("track_subscribed")
    def on_track_subscribed(track, publication, participant):
        if args.listen_seconds > 0 and track.kind == rtc.TrackKind.KIND_AUDIO:
            tasks.append(asyncio.ensure_future(listen(track, participant.identity, args.listen_seconds)))

    await room.connect(args.url, access_token(args.identity, args.room))
    emit(event="joined")
    if args.publish_hz > 0:
        tasks.append(asyncio.ensure_future(publish_tone(room, args.publish_hz, args.amplitude, publications)))

    try:
        await asyncio.wait_for(follow_commands(publications), timeout=args.timeout)
    except asyncio.TimeoutError:
        emit(event="timeout")
    for task in tasks:
        task.cancel()
    await room.disconnect()
    emit(event="left")


if __name__ == "__main__":
    asyncio.run(main())
    os._exit(0)  # the SDK's threads must not hold the process open
