#pragma once
// The microphone while it is switched on: a device stream (microphone_stream.hpp) whose
// thread gathers its blocks into 10 ms frames and hands them to the voice loop through a
// lock-free ring, and a pump on the voice loop that runs each frame through the audio
// processing module (echo cancellation against what the speakers play, noise
// suppression, high-pass filter, gain control) and hands it to the audio source of the
// published microphone track.
//
// Thread: RealtimeInputCapture and its pump belong to the voice loop. The device's
// thread (PortAudio's callback, or libpulse's loop) touches only the frame buffer's producer
// side: no allocation, no lock, no logging, and at most one wake-up of the loop
// outstanding (one LoopWake signal). The processing module is shared with the echo
// reference thread of the output player, serialised by the processing lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "client/voice/input_devices.hpp"
#include "client/voice/latest_frames_ring.hpp"
#include "client/voice/livekit_audio.hpp"
#include "client/voice/loop_wake.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {

// The latest output delay, written by the echo reference thread and read by the pump.
class AudioDelayEstimator {
 public:
  void set_output_delay(double seconds) { delay_.store(seconds > 0.0 ? seconds : 0.0, std::memory_order_relaxed); }
  double get_output_delay() const { return delay_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> delay_{0.0};
};

// The microphone's processing as the echo reference thread sees it.
struct EchoProcessor {
  std::shared_ptr<AudioProcessingModule> apm;
  std::shared_ptr<AudioDelayEstimator> delay_estimator;
  std::shared_ptr<std::mutex> processing_lock;
};

// One 10 ms microphone frame on its way to the pump.
struct CapturedInputFrame {
  std::int16_t pcm[VOICE_INPUT_FRAME_SAMPLES];
  double input_delay = 0.0;  // seconds between capture and the callback, never negative
  double captured_at = 0.0;  // steady clock, seconds, when the callback ran
};

// Seconds on the steady clock (what captured_at holds).
double voice_monotonic_seconds();

// Hands frames from the input callback to the voice loop; keeps the newest `capacity`.
// A wake-up is one LoopWake signal that the loop watches, at most one outstanding.
// Thread: put() from the callback thread; everything else on the voice loop.
class InputFrameBuffer {
 public:
  // Fails with std::invalid_argument ("capacity must be positive").
  InputFrameBuffer(const LoopExecutor& executor, std::size_t capacity);
  ~InputFrameBuffer();
  InputFrameBuffer(const InputFrameBuffer&) = delete;
  InputFrameBuffer& operator=(const InputFrameBuffer&) = delete;

  // Ignored once closed. Never waits or allocates.
  void put(const std::int16_t* mono, double input_delay, double captured_at);
  // Cuts a mono block into 10 ms frames and puts each; a short remainder waits for the
  // next block (devices may run with blocks shorter than a frame).
  void put_block(const std::int16_t* mono, std::size_t samples, double input_delay, double captured_at);
  void close();
  void discard();
  // Drops the oldest frames until at most `keep` wait; returns how many went.
  std::size_t drop_oldest_beyond(std::size_t keep);
  // The oldest frame, or nothing once the buffer is closed and empty. One request at a
  // time; `done` runs on the loop.
  void get(std::function<void(std::optional<CapturedInputFrame>)> done);
  // Ends a waiting get() with nothing.
  void cancel_wait();

  std::size_t size() const { return ring_.size(); }
  std::uint64_t dropped() const { return ring_.dropped(); }
  bool closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  void wake();
  void arm();

  LatestFramesRing<CapturedInputFrame> ring_;
  // The producer's part-filled frame.
  std::int16_t partial_[VOICE_INPUT_FRAME_SAMPLES] = {};
  std::size_t partial_samples_ = 0;
  std::atomic<bool> closed_{false};
  std::atomic<bool> wake_pending_{false};
  LoopWake wake_;
  std::function<void(std::optional<CapturedInputFrame>)> waiting_;
};

class RealtimeInputCapture : public std::enable_shared_from_this<RealtimeInputCapture> {
 public:
  // Opens the device (absent: the system's default input) and starts the pump. Throws
  // VoiceFailure ("Voice input dependencies are unavailable" without the LiveKit core,
  // or the device's reason). Without echo cancellation (a player with headphones) the
  // processing needs no echo reference.
  static Task<std::shared_ptr<RealtimeInputCapture>> open(LoopExecutor executor, std::optional<InputDevice> device,
                                                          bool echo_cancellation = true);
  ~RealtimeInputCapture();
  RealtimeInputCapture(const RealtimeInputCapture&) = delete;
  RealtimeInputCapture& operator=(const RealtimeInputCapture&) = delete;

  // Stops the device and lets the frames already captured reach the source (at most
  // 250 ms; then what is left is dropped). Never fails.
  Task<void> close();

  const std::shared_ptr<AudioSource>& source() const { return source_; }
  const std::shared_ptr<AudioProcessingModule>& apm() const { return apm_; }
  const std::shared_ptr<AudioDelayEstimator>& delay_estimator() const { return delay_estimator_; }
  const std::shared_ptr<std::mutex>& processing_lock() const { return processing_lock_; }
  const std::shared_ptr<InputFrameBuffer>& frames() const { return frames_; }
  // What the output player feeds the echo reference to (only wanted with echo
  // cancellation).
  EchoProcessor echo_processor() const { return {apm_, delay_estimator_, processing_lock_}; }
  bool echo_cancellation() const { return echo_cancellation_; }
  // Runs before each frame is processed (the output player giving the module what the
  // speakers played meanwhile); empty for none.
  void set_echo_reference(std::function<void()> feed) { echo_reference_ = std::move(feed); }
  // Goes on with a processing module with or without echo cancellation (a new one: the
  // module's features are set when it is made). Throws VoiceFailure when the core
  // cannot make it; the old one then stays.
  void set_echo_cancellation(bool enabled);
  // Frames the pump has handed to the source so far.
  std::uint64_t frames_sent() const { return frames_sent_; }
  // Frames the pump dropped because newer ones had come (a standing backlog).
  std::uint64_t stale_frames_dropped() const { return stale_dropped_; }
  // The device's delay from the microphone to the callback, for the latest frame (ms).
  double input_delay_ms() const { return last_input_delay_ * 1000.0; }

 private:
  struct Device;
  explicit RealtimeInputCapture(LoopExecutor executor) : executor_(std::move(executor)) {}
  void pump_next();
  void pump_frame(CapturedInputFrame frame);
  void finish_pump();

  LoopExecutor executor_;
  std::shared_ptr<AudioSource> source_;
  std::shared_ptr<AudioProcessingModule> apm_;
  std::shared_ptr<AudioDelayEstimator> delay_estimator_;
  std::shared_ptr<std::mutex> processing_lock_;
  std::shared_ptr<InputFrameBuffer> frames_;
  std::shared_ptr<Device> device_;
  LoopEvent pump_done_;
  bool pump_cancelled_ = false;
  bool closed_ = false;
  bool echo_cancellation_ = true;
  std::function<void()> echo_reference_;
  std::uint64_t frames_sent_ = 0;
  std::uint64_t stale_dropped_ = 0;
  double last_input_delay_ = 0.0;
};

}  // namespace corvanta::voice
