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
// PortAudio's start and end also open and close a JACK client, whose library keeps a
// database of its own in shared memory for every process of the user; a process that
// ends in the middle of one leaves that database locked, and every later start of
// PortAudio by that user (any program's) then hangs. The process's end therefore waits
// for a start or end under way (hold_still_for_exit).
//
// Threads: any. The real initialise and terminate calls are serialised here.

#include <chrono>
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

  // At the process's end, just before it ends at once: waits up to `limit` for a start
  // or end of PortAudio under way, and lets none begin from then on (a take() or a last
  // hold let go of waits for good). False when one was still under way at the limit.
  bool hold_still_for_exit(std::chrono::milliseconds limit);

 private:
  friend class PortAudioHold;
  PortAudioHost() = default;
  void release();

  // The count and PortAudio's own initialise and terminate; timed for the process's end.
  mutable std::timed_mutex mutex_;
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
