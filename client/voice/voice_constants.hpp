#pragma once
// The audio format and the limits that voice capture, voice playback and the voice
// session share. All voice audio is signed 16-bit little-endian PCM at one rate.
// Thread: constants only.

#include <cstddef>

namespace corvanta::voice {

inline constexpr int VOICE_SAMPLE_RATE = 48000;
inline constexpr int VOICE_INPUT_CHANNELS = 1;
inline constexpr int VOICE_PREFERRED_OUTPUT_CHANNELS = 2;
inline constexpr int VOICE_SAMPLE_WIDTH_BYTES = 2;
// The largest block the mixing and the echo reference take at once.
inline constexpr int VOICE_IO_BLOCK_MS = 20;
inline constexpr int VOICE_IO_BLOCK_FRAMES = VOICE_SAMPLE_RATE * VOICE_IO_BLOCK_MS / 1000;
// The block the devices are opened with: each block is that much delay on the way in
// and twice that on the way out (the device keeps two), and the phase between the
// device's blocks and the 10 ms frames of the voice path is left to chance within one
// block, so small blocks make the delay both short and the same from call to call.
inline constexpr int VOICE_DEVICE_BLOCK_MS = 5;
inline constexpr int VOICE_DEVICE_BLOCK_FRAMES = VOICE_SAMPLE_RATE * VOICE_DEVICE_BLOCK_MS / 1000;
static_assert(VOICE_DEVICE_BLOCK_MS <= VOICE_IO_BLOCK_MS);
// Remote voices are decoded in frames of this length.
inline constexpr int VOICE_REMOTE_FRAME_MS = 10;
inline constexpr int VOICE_INPUT_FRAME_MS = 10;
inline constexpr int VOICE_INPUT_FRAME_SAMPLES = VOICE_SAMPLE_RATE * VOICE_INPUT_FRAME_MS / 1000;
inline constexpr int VOICE_INPUT_FRAME_BYTES = VOICE_INPUT_FRAME_SAMPLES * VOICE_SAMPLE_WIDTH_BYTES;
// The audio source's own queue: what it holds is sent late by that much.
inline constexpr int VOICE_INPUT_QUEUE_MS = 0;
// Captured frames waiting for processing: the ring keeps the newest 20, and the pump
// drops all but the newest 3 when more wait (a device that starts with a burst, or a
// source that held the pump back), so what is sent stays current.
inline constexpr int VOICE_CAPTURE_RING_FRAMES = 20;
// When more than this has been handed to the source than it can have sent (frames that
// came in a rush after a stall), frames are left out until it has caught up.
inline constexpr int VOICE_SOURCE_STANDING_MS = 30;
inline constexpr int VOICE_CAPTURE_STANDING_FRAMES = 3;
inline constexpr int VOICE_REMOTE_STREAM_QUEUE_MS = 300;
inline constexpr int VOICE_REMOTE_STREAM_QUEUE_FRAMES = VOICE_REMOTE_STREAM_QUEUE_MS / VOICE_REMOTE_FRAME_MS;
inline constexpr int VOICE_OUTPUT_BUFFER_MS = 250;
inline constexpr int VOICE_OUTPUT_STARTUP_MS = 10;
inline constexpr int VOICE_OUTPUT_IDLE_RESET_MS = 200;
// A voice that never fell below the backlog for a whole window is trimmed so that its
// lowest point keeps only VOICE_OUTPUT_BACKLOG_KEEP_MS (that grows by what was missing
// when a trim is followed by a gap).
inline constexpr int VOICE_OUTPUT_BACKLOG_MS = 5;
inline constexpr int VOICE_OUTPUT_BACKLOG_KEEP_MS = 0;
inline constexpr int VOICE_OUTPUT_BACKLOG_WINDOW_MS = 500;
// Rendered blocks kept for the echo reference until the microphone's pump takes them
// (every 10 ms, later when the voice loop is busy): 80 ms of 5 ms device blocks.
inline constexpr int VOICE_ECHO_REFERENCE_QUEUE_FRAMES = 16;
inline constexpr int VOICE_REMOTE_TRACK_DRAIN_MS = 60;
inline constexpr int VOICE_MIC_DRAIN_TIMEOUT_MS = 250;
// A device layer that has not opened a stream by then does not answer (PortAudio on a
// sound server that hangs waits for it for good): the join or the switch fails.
inline constexpr int VOICE_DEVICE_OPEN_LIMIT_MS = 10000;

// Bytes of `ms` milliseconds of audio with `channels` channels.
constexpr std::size_t voice_bytes_for_ms(int ms, int channels) {
  return static_cast<std::size_t>(VOICE_SAMPLE_RATE) * static_cast<std::size_t>(ms) / 1000 *
         static_cast<std::size_t>(channels) * VOICE_SAMPLE_WIDTH_BYTES;
}

}  // namespace corvanta::voice
