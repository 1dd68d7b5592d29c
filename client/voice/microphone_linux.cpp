// Linux: a microphone the player chose among the sound server's sources is a record
// stream on that server (PulseAudio, or PipeWire through its PulseAudio interface); the
// system's default input, and PortAudio's devices where no server answered the listing,
// open through PortAudio.
#include "client/voice/microphone_stream.hpp"

#include <string>

#include "client/audio/sound_server/sound_server_connection_linux.hpp"
#include "client/voice/input_capture.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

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

  void stop() override { server_.close(stream_); }

 private:
  // Connects and starts the stream; the reason when that fails.
  std::string open(const std::string& source) {
    std::string failure = server_.open();
    if (!failure.empty()) return failure;
    audio::SoundServerConnection::Locked locked(server_);
    const pa_sample_spec sample_format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(VOICE_SAMPLE_RATE),
                                       static_cast<std::uint8_t>(VOICE_INPUT_CHANNELS)};
    stream_ = pa_stream_new(server_.context(), "Voice chat microphone", &sample_format, nullptr);
    if (stream_ == nullptr) return server_.error();
    pa_stream_set_read_callback(stream_, &PulseMicrophone::readable, this);
    // Blocks as short as PortAudio's input gives them: each is that much delay.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize =
        static_cast<std::uint32_t>(VOICE_DEVICE_BLOCK_FRAMES * VOICE_INPUT_CHANNELS * VOICE_SAMPLE_WIDTH_BYTES);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) return server_.error();
    return server_.wait_until_ready(stream_);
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
  audio::SoundServerConnection server_;
  pa_stream* stream_ = nullptr;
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
