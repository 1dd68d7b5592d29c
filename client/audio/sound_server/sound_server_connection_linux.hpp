#pragma once
// A connection to the sound server (PulseAudio, or PipeWire through its PulseAudio
// interface) with a libpulse loop thread of its own: what the mixer's playback stream
// and the microphone's record stream each stand on. Never starts a server. Linux only.
// Thread: opened and closed by one owner thread; the stream callbacks run on the loop's
// thread, which holds the loop's lock while they run. Waits are bounded.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>

namespace corvanta::audio {

class SoundServerConnection {
 public:
  // How long the server may take to connect, and each stream to start.
  static constexpr std::chrono::seconds OPEN_LIMIT{3};

  SoundServerConnection() = default;
  ~SoundServerConnection() { close(); }
  SoundServerConnection(const SoundServerConnection&) = delete;
  SoundServerConnection& operator=(const SoundServerConnection&) = delete;

  // Connects and starts the loop, whose thread gets `thread_name` when one is given
  // (so that its time is told apart from other libpulse clients'); the reason when that
  // fails.
  std::string open(const char* thread_name = nullptr);

  // Holds the loop's lock: streams are made, changed and asked about under it.
  class Locked {
   public:
    explicit Locked(const SoundServerConnection& connection) : loop_(connection.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return context_; }
  // The server's reason for the last failure.
  std::string error() const { return pa_strerror(pa_context_errno(context_)); }

  // With the lock held: waits until `stream`, just connected, is ready; the reason when
  // it fails or does not start within OPEN_LIMIT.
  std::string wait_until_ready(pa_stream* stream);

  // Takes `stream` down (its callbacks are cleared first, so none runs after this), then
  // the connection. The lock must not be held.
  void close(pa_stream*& stream);
  void close();

 private:
  // With the lock held: waits until `done` says the wait is over, or OPEN_LIMIT passed.
  template <typename Done>
  bool wait(Done done);

  static void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace corvanta::audio
