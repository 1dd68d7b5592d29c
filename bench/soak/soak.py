#!/usr/bin/python3
"""Long play through the real window: a scripted server sends, as fast as the client
takes them, rounds of a 1000-row menu refreshed in place, `speak`, `chat` and audio
play/stop packets, and asks for a reconnect every so often. The client's resident
memory is sampled as packets go by; at the end the figures are printed: resident
memory after the warm-up, its growth per 100 000 packets (least squares over the
samples after the warm-up), and whether every `speak` line reached the speech log in
order (a missed packet otherwise).

"As fast as the client takes them": each round ends with a marker line, and the next
round goes out when the marker is in the speech log, so the server never runs ahead
of what the window has handled.

Run inside the test session, from a build with the window:
    ci/with-services /usr/bin/python3 bench/soak/soak.py [--minutes 30] [--build build] [--mix quiet]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_server"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from game_server import Game, GameServer  # noqa: E402
from harness import LOCAL_SERVER_ID, free_port, keyring_clear, keyring_store  # noqa: E402
from startup_figures import resident_kib  # noqa: E402

ROWS = 1000
SPEAKS = 40
CHATS = 40
SOUNDS = 10
ROUNDS_PER_RECONNECT = 200
WARM_UP_PACKETS = 100_000
SAMPLE_EVERY = 10_000


def slope_per(samples, unit):
    """Least-squares slope of (packets, kib) samples, in KiB per `unit` packets."""
    n = len(samples)
    if n < 2:
        return 0.0
    mean_x = sum(x for x, _ in samples) / n
    mean_y = sum(y for _, y in samples) / n
    var = sum((x - mean_x) ** 2 for x, _ in samples)
    if var == 0:
        return 0.0
    cov = sum((x - mean_x) * (y - mean_y) for x, y in samples)
    return cov / var * unit


def rate_at_ends(samples, span=6):
    """Packets per second over the first and the last `span` samples (packets, kib, seconds)."""
    if len(samples) < 2 * span + 1:
        return None

    def rate(a, b):
        return (b[0] - a[0]) / (b[2] - a[2]) if b[2] > a[2] else 0.0
    return span, rate(samples[0], samples[span]), rate(samples[-span - 1], samples[-1])


class SpeechLog:
    """Reads the client's speech log as it grows, line by line, from where it left off."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""

    def new_lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, "rb") as source:
            source.seek(self.offset)
            data = source.read()
        self.offset += len(data)
        data = self.partial + data
        lines = data.split(b"\n")
        self.partial = lines.pop()
        return [json.loads(line)["text"] for line in lines if line.strip()]


def menu(round_number):
    # One row changes per round (a score going up); the rest stay, so the refresh is a
    # small diff of a large menu, as a live scoreboard is.
    changed = round_number % ROWS
    items = [{"text": "Player %d: %d points" % (i, round_number if i == changed else i), "id": "row-%d" % i}
             for i in range(ROWS)]
    return {"type": "menu", "menu_id": "soak_board", "items": items}


def audio(command, n):
    packet = {"type": "audio", "version": 1, "command": command, "kind": "sfx", "handle": "soak-%d" % n}
    if command == "play":
        packet["asset"] = "menuclick.ogg"
        packet["volume"] = 10
    return packet


def round_packets(round_number, speaks, chats):
    packets = [menu(round_number)]
    for j in range(max(speaks, chats, SOUNDS)):
        if j < speaks:
            packets.append({"type": "speak", "text": "s%d.%d" % (round_number, j)})
        if j < chats:
            packets.append({"type": "chat", "convo": "global", "sender": "bot", "message": "c%d.%d" % (round_number, j)})
        if j < SOUNDS:
            packets.append(audio("play", j))
            packets.append(audio("stop", j))
    packets.append({"type": "speak", "text": "mark %d" % round_number})
    return packets


class Soak:
    def __init__(self, args):
        self.args = args
        self.folder = tempfile.mkdtemp(prefix="corvanta-soak-")
        self.settings = os.path.join(self.folder, "appdata", "Bramblecote", "Corvanta")
        os.makedirs(self.settings)
        self.speech = SpeechLog(os.path.join(self.folder, "speech.jsonl"))
        self.port = free_port()
        self.server = GameServer(Game(), "127.0.0.1", self.port).start()
        self.entry = LOCAL_SERVER_ID + "|soak-account"
        self.process = None
        self.connection = 0  # the server's number of the client's connection
        self.seen_upto = 0
        self.unasked_reconnects = 0  # the client left a connection without being asked
        # Every speak and chat line stays in the history for the window's life, so the
        # "quiet" mix (menus, sounds and reconnects, one line a round) shows what the
        # rest of the client keeps apart from that.
        self.speaks, self.chats = (SPEAKS, CHATS) if args.mix == "full" else (0, 0)

    def start_client(self):
        keyring_store(self.entry, "soak password")
        account = {"account_id": "soak-account", "username": "soak", "notes": "", "auto_login": True}
        record = {"last_server_id": LOCAL_SERVER_ID, "servers": {LOCAL_SERVER_ID: {
            "server_id": LOCAL_SERVER_ID, "name": "Local Dev Server", "host": "localhost", "port": str(self.port),
            "notes": "", "accounts": {"soak-account": account}, "last_account_id": "soak-account"}}}
        with open(os.path.join(self.settings, "identities.json"), "w") as out:
            json.dump(record, out)
        env = dict(os.environ)
        env.update({"APPDATA": os.path.join(self.folder, "appdata"), "CORVANTA_SPEECH_LOG": self.speech.path})
        if self.args.no_speech_server:
            env["SPEECHD_ADDRESS"] = "unix_socket:" + os.path.join(self.folder, "no-speech.sock")
        env.pop("CORVANTA_USE_LOCAL_SERVER", None)
        self.log = open(os.path.join(self.folder, "client.log"), "w")
        self.process = subprocess.Popen([os.path.join(self.args.build, "Corvanta")], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def wait_marker(self, round_number, missed):
        """Reads speech until the round's marker; counts the round's speak lines."""
        expected = ["s%d.%d" % (round_number, j) for j in range(self.speaks)]
        seen = []
        deadline = time.monotonic() + 120
        while True:
            for text in self.speech.new_lines():
                if text == "mark %d" % round_number:
                    if seen != expected:
                        missed.append((round_number, len(expected) - len([t for t in seen if t in expected])))
                    return
                if text.startswith("s%d." % round_number):
                    seen.append(text)
            if self.process.poll() is not None:
                raise RuntimeError("the client ended (status %r)" % self.process.returncode)
            if time.monotonic() > deadline:
                raise RuntimeError("round %d: no marker within 120 s" % round_number)
            time.sleep(0.002)

    def reconnect(self):
        """Asks the client to reconnect and waits for its login on a newer connection.
        The connection is named, never "the newest": the client may already have opened
        its next one, or a first attempt may have failed and been followed by another."""
        old = self.connection
        try:
            self.server.send({"type": "disconnect", "reconnect": True}, connection=old)
            self.server.close(connection=old)
        except websockets.ConnectionClosed:
            pass  # the client left first
        self.await_login(old)

    def await_login(self, after):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for number, packet in self.server.seen()[self.seen_upto:]:
                if number > after and packet.get("type") == "authorize":
                    self.connection = number
                    self.seen_upto = len(self.server.seen())
                    return
            time.sleep(0.005)
        raise RuntimeError("no login on a connection after %d within 60 s (%d connections; last seen %r)" % (
            after, self.server.connection_count(), self.server.seen()[-6:]))

    def send(self, packet):
        """Sends on the client's connection; when the client has left it on its own (it
        reconnects by itself), waits for its next login and sends there."""
        try:
            self.server.send(packet, connection=self.connection)
        except websockets.ConnectionClosed:
            self.unasked_reconnects += 1
            self.await_login(self.connection)
            self.server.send(packet, connection=self.connection)

    def run(self):
        self.start_client()
        self.await_login(0)
        started = time.monotonic()
        packets = 0
        samples = []
        missed = []
        reconnects = 0
        next_sample = SAMPLE_EVERY
        round_number = 0
        stop_at = started + self.args.minutes * 60
        while time.monotonic() < stop_at:
            round_number += 1
            batch = round_packets(round_number, self.speaks, self.chats)
            for packet in batch:
                self.send(packet)
            packets += len(batch)
            self.wait_marker(round_number, missed)
            if round_number % ROUNDS_PER_RECONNECT == 0:
                self.reconnect()
                reconnects += 1
                packets += 1
            if packets >= next_sample:
                samples.append((packets, resident_kib(self.process.pid), time.monotonic() - started))
                next_sample += SAMPLE_EVERY
                if self.args.verbose:
                    print("%9d packets  %7d KiB  %6.0f s" % samples[-1], flush=True)
        elapsed = time.monotonic() - started
        self.report(packets, samples, missed, reconnects, elapsed, round_number)

    def report(self, packets, samples, missed, reconnects, elapsed, rounds):
        after = [(p, kib) for p, kib, _ in samples if p >= WARM_UP_PACKETS]
        print("soak (%s mix): %d packets in %.0f s (%.0f packets/s), %d rounds, %d reconnects" %
              (self.args.mix, packets, elapsed, packets / elapsed, rounds, reconnects))
        if after:
            print("soak: resident memory after warm-up (%d packets): %.1f MiB; at the end: %.1f MiB; peak: %.1f MiB" %
                  (after[0][0], after[0][1] / 1024, after[-1][1] / 1024, max(k for _, k in after) / 1024))
            print("soak: growth per 100 000 packets after warm-up: %.2f MiB (least squares over %d samples)" %
                  (slope_per(after, 100_000) / 1024, len(after)))
        else:
            print("soak: too few packets for a warm-up of %d" % WARM_UP_PACKETS)
        rates = rate_at_ends(samples)
        if rates:
            print("soak: packets/s in the first and the last %d samples: %.0f and %.0f" % rates)
        print("soak: missed speak packets: %d%s" % (sum(n for _, n in missed),
                                                      (" in rounds %r" % [r for r, _ in missed[:10]]) if missed else ""))
        print("soak: reconnects the client made without being asked: %d" % self.unasked_reconnects)
        print("soak: client still running: %s" % (self.process.poll() is None))

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.server.stop()
        keyring_clear(self.entry)
        if self.args.keep:
            print("kept", self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-speech-server", action="store_true",
                        help="point the client at no speech server (speech still goes through its worker and log)")
    parser.add_argument("--mix", choices=["full", "quiet"], default="full",
                        help="full: menus, speak, chat, sounds, reconnects; quiet: the same without speak and chat")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    soak = Soak(args)
    try:
        soak.run()
    finally:
        soak.close()


if __name__ == "__main__":
    main()
