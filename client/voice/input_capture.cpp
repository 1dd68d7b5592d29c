#include "client/voice/input_capture.hpp"

#include <algorithm>
#include <cstring>

#include "client/core/log.hpp"
#include "client/voice/livekit_room.hpp"
#include "client/voice/microphone_stream.hpp"

namespace corvanta::voice {

double voice_monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- InputFrameBuffer ---

InputFrameBuffer::InputFrameBuffer(const LoopExecutor& executor, std::size_t capacity)
    : ring_(capacity), wake_(executor) {}

InputFrameBuffer::~InputFrameBuffer() = default;

void InputFrameBuffer::wake() {
  // At most one wake-up outstanding, however fast frames come.
  if (wake_pending_.exchange(true, std::memory_order_seq_cst)) return;
  if (!wake_.signal()) wake_pending_.store(false, std::memory_order_release);
}

void InputFrameBuffer::put(const std::int16_t* mono, double input_delay, double captured_at) {
  if (closed_.load(std::memory_order_acquire)) return;
  CapturedInputFrame frame;
  std::memcpy(frame.pcm, mono, sizeof(frame.pcm));
  frame.input_delay = input_delay;
  frame.captured_at = captured_at;
  ring_.push(frame);
  wake();
}

void InputFrameBuffer::put_block(const std::int16_t* mono, std::size_t samples, double input_delay,
                                 double captured_at) {
  constexpr auto frame = static_cast<std::size_t>(VOICE_INPUT_FRAME_SAMPLES);
  while (samples > 0) {
    if (partial_samples_ == 0 && samples >= frame) {
      put(mono, input_delay, captured_at);
      mono += frame;
      samples -= frame;
      continue;
    }
    const std::size_t taken = std::min(samples, frame - partial_samples_);
    std::memcpy(partial_ + partial_samples_, mono, taken * sizeof(std::int16_t));
    partial_samples_ += taken;
    mono += taken;
    samples -= taken;
    if (partial_samples_ == frame) {
      put(partial_, input_delay, captured_at);
      partial_samples_ = 0;
    }
  }
}

void InputFrameBuffer::close() {
  if (closed_.exchange(true, std::memory_order_acq_rel)) return;
  wake();
}

void InputFrameBuffer::discard() { ring_.discard(); }

std::size_t InputFrameBuffer::drop_oldest_beyond(std::size_t keep) {
  std::size_t dropped = 0;
  CapturedInputFrame frame;
  while (ring_.size() > keep && ring_.pop(frame)) ++dropped;
  return dropped;
}

void InputFrameBuffer::get(std::function<void(std::optional<CapturedInputFrame>)> done) {
  CapturedInputFrame frame;
  if (ring_.pop(frame)) return done(frame);
  if (closed()) return done(std::nullopt);
  if (!wake_.valid()) return done(std::nullopt);
  // Nothing there: start the wait from a clean state. A wake-up that came while nobody
  // waited is cleared; with the pending mark cleared too (an exchange, which orders it
  // before the queue is looked at again), any frame put from now on signals afresh.
  wake_.clear();
  wake_pending_.exchange(false, std::memory_order_seq_cst);
  if (ring_.pop(frame)) return done(frame);
  if (closed()) return done(std::nullopt);
  waiting_ = std::move(done);
  arm();
}

void InputFrameBuffer::arm() {
  wake_.async_wait([this](const boost::system::error_code& error) {
    if (!waiting_) return;
    auto done = std::exchange(waiting_, nullptr);
    if (error) return done(std::nullopt);
    get(std::move(done));
  });
}

void InputFrameBuffer::cancel_wait() {
  if (!waiting_) return;
  auto done = std::exchange(waiting_, nullptr);
  wake_.cancel();
  boost::asio::post(wake_.get_executor(), [done = std::move(done)] { done(std::nullopt); });
}

// --- RealtimeInputCapture ---

// The open microphone, with the frame buffer its device thread writes to alive as long.
struct RealtimeInputCapture::Device {
  std::unique_ptr<MicrophoneStream> stream;
};

RealtimeInputCapture::~RealtimeInputCapture() = default;

namespace {

Outcome<std::shared_ptr<AudioProcessingModule>> make_processing(bool echo_cancellation) {
  auto apm = AudioProcessingModule::create(echo_cancellation, true, true, true);
  if (!apm) return Outcome<std::shared_ptr<AudioProcessingModule>>::failure(apm.error());
  return std::make_shared<AudioProcessingModule>(std::move(apm.value()));
}

}  // namespace

void RealtimeInputCapture::set_echo_cancellation(bool enabled) {
  if (enabled == echo_cancellation_) return;
  auto apm = make_processing(enabled);
  if (!apm) throw VoiceFailure("cannot make the audio processing module: " + apm.error());
  std::lock_guard lock(*processing_lock_);
  apm_ = apm.value();
  echo_cancellation_ = enabled;
}

Task<std::shared_ptr<RealtimeInputCapture>> RealtimeInputCapture::open(LoopExecutor executor,
                                                                       std::optional<InputDevice> device,
                                                                       bool echo_cancellation) {
  // No PortAudio asked for here: on Linux the microphone is the sound server's where one
  // answers, and a device layer that cannot start fails the opening with its reason.
  if (!Room::supported()) throw VoiceFailure("Voice input dependencies are unavailable");
  std::shared_ptr<RealtimeInputCapture> capture(new RealtimeInputCapture(executor));
  auto source = AudioSource::create(executor, VOICE_SAMPLE_RATE, VOICE_INPUT_CHANNELS, VOICE_INPUT_QUEUE_MS);
  if (!source) throw VoiceFailure("cannot make the audio source: " + source.error());
  capture->source_ = source.value();
  auto apm = make_processing(echo_cancellation);
  if (!apm) {
    capture->source_->close();
    throw VoiceFailure("cannot make the audio processing module: " + apm.error());
  }
  capture->apm_ = apm.value();
  capture->echo_cancellation_ = echo_cancellation;
  capture->delay_estimator_ = std::make_shared<AudioDelayEstimator>();
  capture->processing_lock_ = std::make_shared<std::mutex>();
  capture->frames_ = std::make_shared<InputFrameBuffer>(executor, VOICE_CAPTURE_RING_FRAMES);

  std::string failure;
  try {
    auto frames = capture->frames_;
    std::function<std::shared_ptr<Device>()> open_device = [frames, device] {
      auto opened = std::make_shared<Device>();
      opened->stream = open_microphone(device, frames);
      return opened;
    };
    auto opening = run_on_worker_within<std::shared_ptr<Device>>(
        executor, std::chrono::milliseconds(VOICE_DEVICE_OPEN_LIMIT_MS), std::move(open_device));
    auto opened = co_await opening;
    if (!opened) {
      throw VoiceFailure("the microphone did not open in " + std::to_string(VOICE_DEVICE_OPEN_LIMIT_MS / 1000) + " s");
    }
    capture->device_ = worker_value(std::move(*opened));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    capture->frames_->close();
    capture->source_->close();
    throw VoiceFailure(failure);
  }
  capture->pump_next();
  co_return capture;
}

void RealtimeInputCapture::pump_next() {
  if (pump_cancelled_) return;
  // A backlog would delay every word from now on: only the newest few frames go on.
  stale_dropped_ += frames_->drop_oldest_beyond(VOICE_CAPTURE_STANDING_FRAMES);
  std::weak_ptr<RealtimeInputCapture> weak = weak_from_this();
  frames_->get([weak](std::optional<CapturedInputFrame> frame) {
    auto self = weak.lock();
    if (!self || self->pump_cancelled_) return;
    if (!frame) return self->finish_pump();
    self->pump_frame(std::move(*frame));
  });
}

void RealtimeInputCapture::pump_frame(CapturedInputFrame captured) {
  // The far end's audio reaches the module before the microphone audio it echoes into.
  if (echo_reference_) echo_reference_();
  auto frame = AudioFrame::from_samples(std::vector<std::int16_t>(std::begin(captured.pcm), std::end(captured.pcm)),
                                        VOICE_SAMPLE_RATE, VOICE_INPUT_CHANNELS);
  const double queue_delay = std::max(0.0, voice_monotonic_seconds() - captured.captured_at);
  last_input_delay_ = captured.input_delay;
  const auto total_ms =
      static_cast<int>((captured.input_delay + delay_estimator_->get_output_delay() + queue_delay) * 1000.0);
  {
    std::lock_guard lock(*processing_lock_);
    // A frame the module refuses goes on as it was.
    (void)apm_->set_stream_delay_ms(total_ms);
    (void)apm_->process_stream(frame);
  }
  std::weak_ptr<RealtimeInputCapture> weak = weak_from_this();
  if (source_->queued_ms() > VOICE_SOURCE_STANDING_MS) {
    // Behind by more than a few frames: this one would only add to the delay of all
    // that follows. It has been through the processing module, which stays in step.
    ++stale_dropped_;
    boost::asio::post(executor_, [weak] {
      if (auto self = weak.lock(); self && !self->pump_cancelled_) self->pump_next();
    });
    return;
  }
  source_->capture_frame(std::move(frame), [weak](Outcome<Done>) {
    auto self = weak.lock();
    if (!self || self->pump_cancelled_) return;
    ++self->frames_sent_;
    self->pump_next();
  });
}

void RealtimeInputCapture::finish_pump() { pump_done_.set(); }

Task<void> RealtimeInputCapture::close() {
  if (closed_) co_return;
  closed_ = true;
  auto keep = shared_from_this();  // the pump's completions find us until we are done
  if (auto device = std::exchange(device_, nullptr)) {
    try {
      std::function<bool()> stop_device = [device]() mutable {
        device->stream->stop();
        return true;
      };
      device.reset();
      auto stopping = run_on_worker<bool>(executor_, std::move(stop_device));
      (void)co_await stopping;
    } catch (...) {
      // Closing always completes.
    }
  }
  frames_->close();
  auto draining = pump_done_.wait_for(executor_, std::chrono::milliseconds(VOICE_MIC_DRAIN_TIMEOUT_MS));
  if (!(co_await draining).has_value()) {
    pump_cancelled_ = true;
    frames_->cancel_wait();
    frames_->discard();
    pump_done_.set();
  }
}

}  // namespace corvanta::voice
