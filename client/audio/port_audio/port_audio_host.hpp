#pragma once
// The one owner of PortAudio in the process.
//
// PortAudio reads the machine's devices only when it is first initialised, and its
// initialisation is counted: while anyone holds it, the device list never changes. So
// everyone takes PortAudio here (the mixer for its output, voice chat for its streams,
// the device listing for its query), and read_devices() can start PortAudio afresh when
// nothing but the mixer holds it: the mixer lets go of its card for that moment, keeps
// time on its own (the same sounds go on) and opens its output again afterwards. While a
// voice stream is open the list stays as it is, so that a call never drops.
//
// Threads: any. The real initialise and terminate calls are serialised here; read_devices()
// calls run one at a time. A yielder is called from the thread of read_devices(), never
// with this owner's own lock held.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta::audio {

enum class PortAudioHoldKind {
  stream,    // a voice stream: PortAudio is never started afresh under it
  yielding,  // the mixer's output: let go of for a moment to read the devices afresh
  query,     // a short question about the devices
};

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
  PortAudioHoldKind kind_ = PortAudioHoldKind::query;
  bool held_ = false;
  std::string error_;
};

// Who holds PortAudio and can let go of it while the devices are read afresh.
class PortAudioYielder {
 public:
  // Close every stream and drop every hold, going on without a device meanwhile.
  virtual void let_go_of_port_audio() = 0;
  // Take PortAudio up again and reopen what was let go of.
  virtual void take_up_port_audio() = 0;

 protected:
  ~PortAudioYielder() = default;
};

enum class DeviceReading {
  fresh,         // PortAudio was started afresh: devices added or removed are seen
  kept_for_call, // a voice stream is open: the list as it was
  kept_in_use,   // someone else held PortAudio for that moment: the list as it was
  unavailable,   // PortAudio would not initialise: `read` was not called
};

class PortAudioHost {
 public:
  // The process-wide owner; never destroyed (a listing may outlive main()).
  static PortAudioHost& instance();

  PortAudioHold take(PortAudioHoldKind kind);

  // A yielder stays registered until removed; remove waits for a reading in progress.
  void add_yielder(PortAudioYielder* yielder);
  void remove_yielder(PortAudioYielder* yielder);

  // Runs `read` with PortAudio initialised, afresh when no voice stream is open. The
  // yielders take PortAudio up again after `read` returned.
  DeviceReading read_devices(const std::function<void()>& read);

  // How many times PortAudio was really initialised in this process.
  std::uint64_t initialisations() const;

 private:
  friend class PortAudioHold;
  PortAudioHost() = default;
  void release(PortAudioHoldKind kind);

  mutable std::mutex mutex_;  // the counts and PortAudio's own initialise and terminate
  int holds_ = 0;
  int stream_holds_ = 0;
  std::uint64_t initialisations_ = 0;

  std::mutex reading_mutex_;  // one reading at a time; guards yielders_
  std::vector<PortAudioYielder*> yielders_;
};

// The system's default output (or input) devices to try, best first; PortAudio must be
// held. Where PortAudio has WASAPI (Windows), WASAPI's default device comes first: it
// plays through the system's own mixer at low latency. Then PortAudio's own default
// (WinMM on Windows, ALSA or PulseAudio on Linux), which takes any sample rate. Empty
// when there is none.
std::vector<int> default_output_devices();
std::vector<int> default_input_devices();

}  // namespace corvanta::audio
