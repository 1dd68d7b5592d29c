#pragma once
// The client's side of a LiveKit voice room: joining the room of the table the player
// sits at, playing every remote voice, and publishing the microphone on request.
//
// All LiveKit and audio-device work runs on the voice thread, which runs its own
// io_context. The window's calls return at once: they queue an operation, and the
// operations run one at a time in the order queued (the lifecycle lock). Room events
// run beside them. Results come back only through the four callbacks, which are called
// on the voice thread (except the loop-not-running status, which is called on the
// caller's thread); the window re-posts them to its own thread.
//
// Every join starts listen-only. join, leave and shutdown bump an intent counter; a
// join that finds the counter moved on at one of its checkpoints undoes what it did.
//
// Thread: the public functions may be called from any thread (the window's, in the
// client). Only the intent and the voice volume are shared with callers, each under
// its own mutex; everything else belongs to the voice thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/values.hpp"
#include "client/voice/input_devices.hpp"

namespace corvanta::voice {

struct VoiceCallbacks {
  // A message key to show, and whether to speak it.
  std::function<void(const std::string& key, bool speak)> on_status;
  // "disconnected", "connecting" or "connected".
  std::function<void(const std::string& state)> on_state;
  // Whether the microphone is published.
  std::function<void(bool enabled)> on_mic_state;
  // The room was lost without our asking; the reason is "connection_lost".
  std::function<void(const std::string& reason)> on_disconnect;
};

class VoiceManager {
 public:
  static constexpr double DEFAULT_VOICE_VOLUME = 0.8;

  // Starts the voice thread; nothing waits for it: what is asked before it runs waits
  // in its loop. Callbacks left empty are simply not called.
  explicit VoiceManager(VoiceCallbacks callbacks);
  // Shuts down (bounded, as shutdown()).
  ~VoiceManager();
  VoiceManager(const VoiceManager&) = delete;
  VoiceManager& operator=(const VoiceManager&) = delete;

  // Whether both the LiveKit client core and PortAudio are available.
  static bool supported();
  // Whether the LiveKit client core is there (its first answer loads and checks it).
  // No sound device is opened for it: a join opens the voices' output on a worker of the
  // voice thread (the sound server's stream, or PortAudio where no server answers) and
  // reports a device layer that cannot start as "voice-chat-sdk-missing", as a missing core.
  static bool core_available();

  // Joins the room of a voice_join_info packet (its "url" and "token").
  void join(const Json& voice_join_info);
  void leave(bool notify = true);
  // `device`: a listed input device, or absent for the system's default input.
  void set_microphone_enabled(bool enabled, std::optional<InputDevice> device = std::nullopt);
  // Clamped to 0.1..1.0; applies to remote audio received from then on.
  void set_voice_volume(double volume);
  // Whether the microphone's processing cancels the echo of what the speakers play (on
  // by default; not needed with headphones, and it costs CPU). Applies at once to a
  // microphone that is on.
  void set_echo_cancellation(bool enabled);
  bool echo_cancellation() const;
  double voice_volume() const;
  // Ends the session silently and stops the voice thread: waits up to 3 s for the
  // leave and up to 3 s more for the thread.
  void shutdown();
  // Ends the session silently without waiting for it: the leave runs on the voice
  // thread, which ends after it. What closes the window uses this, so a close never
  // waits for the room; shutdown and the destructor then wait for nothing.
  void end_in_background();
  // At the process's end: waits up to `limit` for the sessions ended in the background
  // to finish their leave; false when some had not.
  static bool wait_for_background_ends(std::chrono::milliseconds limit);

  // Whether the voice thread's loop runs (false after shutdown or a failed start).
  bool running() const;

  // How much audio stands in each buffer of the session, for figures and diagnostics.
  struct Levels {
    bool microphone = false;
    double input_device_ms = 0.0;          // the input device's own delay
    double capture_ring_ms = 0.0;          // captured, not yet processed
    std::uint64_t capture_dropped = 0;     // 10 ms frames dropped as stale
    double source_queue_ms = 0.0;          // processed, not yet sent
    std::vector<double> voice_buffers_ms;  // each remote voice's playout buffer
    std::vector<double> voice_trimmed_ms;  // dropped from each to keep its delay down
    std::vector<double> voice_starved_ms;  // asked for by the device and not there (gaps)
    std::vector<std::size_t> voice_gaps;   // how many times each voice's playout ran short
    // Each voice's jitter buffer in the core since the levels were asked before: its
    // average delay and the delay it aimed at (0 at first).
    std::vector<double> voice_jitter_buffer_ms;
    std::vector<double> voice_jitter_target_ms;
    // Each voice's receive figures from the core, totals since it began.
    std::vector<std::uint64_t> voice_packets_received;
    std::vector<std::int64_t> voice_packets_lost;
    std::vector<std::uint64_t> voice_concealment_events;
    std::vector<double> voice_concealed_ms;         // filled in with sound
    std::vector<double> voice_silent_concealed_ms;  // filled in with silence
    double output_device_ms = 0.0;                  // the output device's own delay
    // What the speakers played, given to the microphone's echo canceller so far (in
    // gathered 10 ms frames); it stands still without echo cancellation.
    std::uint64_t echo_reference_frames = 0;
  };
  // Asked on the voice thread; empty when it does not answer within `limit`.
  std::optional<Levels> levels(std::chrono::milliseconds limit = std::chrono::milliseconds(500)) const;

  struct Session;

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace corvanta::voice
