// Linux: a microphone the player chose among the sound server's sources, and the
// system's default input where a server answers, are record streams on that server
// (PulseAudio, or PipeWire through its PulseAudio interface), without ALSA's plug-in and
// PortAudio's thread in between. PortAudio's devices where no server answered the
// listing, and its default input where none answers now, open through PortAudio.
#include "client/voice/microphone_stream.hpp"

#include <string>

#include "client/audio/sound_server/sound_server_connection_linux.hpp"
#include "client/core/log.hpp"
#include "client/voice/input_capture.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

class PulseMicrophone final : public MicrophoneStream {
 public:
  explicit PulseMicrophone(std::shared_ptr<InputFrameBuffer> frames) : frames_(std::move(frames)) {}
  ~PulseMicrophone() override { stop(); }
  PulseMicrophone(const PulseMicrophone&) = delete;
  PulseMicrophone& operator=(const PulseMicrophone&) = delete;

  // Connects and starts the stream on `source` (null: the server's default source as it
  // is now); the reason when that fails.
  std::string open(const char* source) {
    std::string failure = server_.open("VoiceDeviceIn");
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
    if (pa_stream_connect_record(stream_, source, &attributes, flags) < 0) return server_.error();
    return server_.wait_until_ready(stream_);
  }

  // The source the open stream records from.
  std::string source() const {
    audio::SoundServerConnection::Locked locked(server_);
    const char* name = pa_stream_get_device_name(stream_);
    return name != nullptr ? name : "default input";
  }

  void stop() override { server_.close(stream_); }

 private:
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
  if (device && device->host != InputDeviceHost::sound_server) {
    return open_port_audio_microphone(device, std::move(frames));
  }
  auto microphone = std::make_unique<PulseMicrophone>(frames);
  const std::string server_failure = microphone->open(device ? device->source.c_str() : nullptr);
  if (server_failure.empty()) {
    log::info("corvanta", "Voice input on the sound server's " + microphone->source());
    return microphone;
  }
  microphone.reset();
  // A source the player chose is the server's: nothing else records it.
  if (device) throw VoiceFailure("cannot record from " + device->source + ": " + server_failure);
  try {
    return open_port_audio_microphone(std::nullopt, std::move(frames));
  } catch (const VoiceFailure& error) {
    throw VoiceFailure("no sound server (" + server_failure + "), and PortAudio: " + error.what());
  }
}

}  // namespace corvanta::voice
