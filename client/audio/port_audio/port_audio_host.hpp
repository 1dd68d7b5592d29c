#pragma once
// The one owner of PortAudio in the process.
//
// PortAudio's initialisation is counted: the mixer for its output, voice chat for its
// streams and the device listing for its query each take a hold here, and the last hold
// let go of ends PortAudio. PortAudio reads the machine's devices only when it starts, so
// while anyone holds it the list it gives stays as it was. Nothing here starts PortAudio
// afresh to see new devices: that would take the card from the mixer and cut the game's
// sound (the sound server's own list serves where there is one).
//
// Threads: any. The real initialise and terminate calls are serialised here.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta::audio {

// One counted hold of PortAudio; move-only. An empty hold (default, moved from, or one
// whose initialisation failed) holds nothing.
class PortAudioHold {
 public:
  PortAudioHold() = default;
  PortAudioHold(PortAudioHold&& other) noexcept;
  PortAudioHold& operator=(PortAudioHold&& other) noexcept;
  PortAudioHold(const PortAudioHold&) = delete;
  PortAudioHold& operator=(const PortAudioHold&) = delete;
  ~PortAudioHold() { reset(); }

  bool ok() const { return held_; }
  const std::string& error() const { return error_; }
  void reset();

 private:
  friend class PortAudioHost;
  bool held_ = false;
  std::string error_;
};

class PortAudioHost {
 public:
  // The process-wide owner; never destroyed (a hold may outlive main()).
  static PortAudioHost& instance();

  PortAudioHold take();

  // How many times PortAudio was really initialised in this process.
  std::uint64_t initialisations() const;

 private:
  friend class PortAudioHold;
  PortAudioHost() = default;
  void release();

  mutable std::mutex mutex_;  // the count and PortAudio's own initialise and terminate
  int holds_ = 0;
  std::uint64_t initialisations_ = 0;
};

// The system's default output (or input) devices to try, best first; PortAudio must be
// held. Where PortAudio has WASAPI (Windows), WASAPI's default device comes first: it
// plays through the system's own mixer at low latency. Then PortAudio's own default
// (WinMM on Windows, ALSA or PulseAudio on Linux), which takes any sample rate. Empty
// when there is none.
std::vector<int> default_output_devices();
std::vector<int> default_input_devices();

}  // namespace corvanta::audio
