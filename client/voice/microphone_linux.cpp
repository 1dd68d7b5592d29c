// Linux: a microphone the player chose among the sound server's sources is a record
// stream on that server (PulseAudio, or PipeWire through its PulseAudio interface); the
// system's default input, and PortAudio's devices where no server answered the listing,
// open through PortAudio.
#include "client/voice/microphone_stream.hpp"

#include <pulse/pulseaudio.h>

#include <string>

#include "client/voice/input_capture.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

// How long the server may take to connect and to start the stream.
constexpr pa_usec_t OPEN_LIMIT_USEC = 3 * PA_USEC_PER_SEC;

class PulseMicrophone final : public MicrophoneStream {
 public:
  PulseMicrophone(const std::string& source, std::shared_ptr<InputFrameBuffer> frames) : frames_(std::move(frames)) {
    const std::string failure = open(source);
    if (!failure.empty()) {
      stop();
      throw VoiceFailure("cannot record from " + source + ": " + failure);
    }
  }
  ~PulseMicrophone() override { stop(); }
  PulseMicrophone(const PulseMicrophone&) = delete;
  PulseMicrophone& operator=(const PulseMicrophone&) = delete;

  void stop() override {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (timeout_ != nullptr) {
      pa_threaded_mainloop_get_api(loop_)->time_free(timeout_);
      timeout_ = nullptr;
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

 private:
  // Connects and starts the stream; the reason when that fails.
  std::string open(const std::string& source) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return "no main loop";
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Corvanta");
    if (context_ == nullptr) return "no context";
    pa_context_set_state_callback(context_, &PulseMicrophone::changed, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return pa_strerror(pa_context_errno(context_));
    }
    pa_threaded_mainloop_lock(loop_);
    const std::string failure = start(source, api);
    pa_threaded_mainloop_unlock(loop_);
    return failure;
  }

  // The main loop locked.
  std::string start(const std::string& source, pa_mainloop_api* api) {
    if (pa_threaded_mainloop_start(loop_) < 0) return "the main loop does not start";
    timeval due{};
    pa_timeval_add(pa_gettimeofday(&due), OPEN_LIMIT_USEC);
    timeout_ = api->time_new(api, &due, &PulseMicrophone::timed_out, this);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return pa_strerror(pa_context_errno(context_));
      if (timed_out_) return "the sound server does not answer";
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(VOICE_SAMPLE_RATE),
                              static_cast<std::uint8_t>(VOICE_INPUT_CHANNELS)};
    stream_ = pa_stream_new(context_, "Voice chat microphone", &spec, nullptr);
    if (stream_ == nullptr) return pa_strerror(pa_context_errno(context_));
    pa_stream_set_state_callback(stream_, &PulseMicrophone::stream_changed, this);
    pa_stream_set_read_callback(stream_, &PulseMicrophone::readable, this);
    // Blocks as short as PortAudio's input gives them: each is that much delay.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(VOICE_DEVICE_BLOCK_FRAMES * VOICE_INPUT_CHANNELS * VOICE_SAMPLE_WIDTH_BYTES);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
      return pa_strerror(pa_context_errno(context_));
    }
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return pa_strerror(pa_context_errno(context_));
      if (timed_out_) return "the sound server does not start the stream";
      pa_threaded_mainloop_wait(loop_);
    }
    api->time_free(timeout_);
    timeout_ = nullptr;
    return "";
  }

  static void changed(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PulseMicrophone*>(self)->loop_, 0); }
  static void stream_changed(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseMicrophone*>(self)->loop_, 0);
  }
  static void timed_out(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto& microphone = *static_cast<PulseMicrophone*>(self);
    microphone.timed_out_ = true;
    pa_threaded_mainloop_signal(microphone.loop_, 0);
  }

  // libpulse's loop thread: copy, cut, hand over. Nothing else.
  static void readable(pa_stream* stream, std::size_t, void* self) {
    auto& microphone = *static_cast<PulseMicrophone*>(self);
    // The oldest sample waiting is as old as what waits behind it, plus the source's own
    // latency. (The stream's interpolated latency is no measure here: on a monitor it
    // stays hundreds of milliseconds off.)
    constexpr double BYTES_PER_SECOND = VOICE_SAMPLE_RATE * VOICE_INPUT_CHANNELS * VOICE_SAMPLE_WIDTH_BYTES;
    constexpr auto BAD = static_cast<std::size_t>(-1);  // the stream has gone bad
    const std::size_t waiting = pa_stream_readable_size(stream);
    if (waiting == BAD) return;
    double delay = static_cast<double>(waiting) / BYTES_PER_SECOND;
    if (const pa_timing_info* timing = pa_stream_get_timing_info(stream)) {
      delay += static_cast<double>(timing->source_usec) / static_cast<double>(PA_USEC_PER_SEC);
    }
    const double now = voice_monotonic_seconds();
    for (std::size_t left = waiting; left != 0 && left != BAD; left = pa_stream_readable_size(stream)) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // No data with a length is a hole in the recording: nothing to hand over.
      if (data != nullptr) {
        microphone.frames_->put_block(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t), delay, now);
      }
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<InputFrameBuffer> frames_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* timeout_ = nullptr;
  bool timed_out_ = false;  // under the main loop's lock
};

}  // namespace

std::unique_ptr<MicrophoneStream> open_microphone(const std::optional<InputDevice>& device,
                                                  std::shared_ptr<InputFrameBuffer> frames) {
  if (device && device->host == InputDeviceHost::sound_server) {
    return std::make_unique<PulseMicrophone>(device->source, std::move(frames));
  }
  return open_port_audio_microphone(device, std::move(frames));
}

}  // namespace corvanta::voice
