#pragma once
// Open speakers for the voices: a device stream whose own thread asks for 48 kHz 16-bit
// interleaved blocks of at most VOICE_DEVICE_BLOCK_FRAMES, each with the delay from its
// first sample to the speakers. The one who renders them may not allocate, log or wait
// on a lock that other work holds long. A playback stream on the sound server, or
// PortAudio's output stream.
// Thread: opened and stopped on a worker thread (the voice loop waits for it meanwhile);
// blocks are asked for on the device's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace corvanta::voice {

// Fills `out` on the device's thread. `delay`: seconds from the block's first sample
// to the speakers, absent when the device does not tell.
using SpeakerRender = void (*)(void* user, std::span<std::uint8_t> out, std::optional<double> delay);

class SpeakerStream {
 public:
  virtual ~SpeakerStream() = default;
  // No block is asked for once it returns; closing always completes.
  virtual void stop() = 0;
  // Whether the device ended the stream by itself (the sound server dropped it, its
  // output went away): nothing more is asked for then.
  bool ended() const { return ended_.load(std::memory_order_acquire); }

 protected:
  void mark_ended() { ended_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> ended_{false};
};

// Opens and starts the system's default output with `channels` channels (1 or 2). Throws
// VoiceFailure with the device's reason.
std::unique_ptr<SpeakerStream> open_speakers(int channels, SpeakerRender render, void* user);

// PortAudio's output stream on the system's default output.
std::unique_ptr<SpeakerStream> open_port_audio_speakers(int channels, SpeakerRender render, void* user);

}  // namespace corvanta::voice
