// Linux: the voices play as a stream of the sound server (PulseAudio, or PipeWire through
// its PulseAudio interface) where one answers, without ALSA's plug-in and PortAudio's
// thread in between; PortAudio's default output otherwise.
#include <algorithm>
#include <atomic>
#include <string>

#include "client/audio/sound_server/sound_server_connection_linux.hpp"
#include "client/core/log.hpp"
#include "client/voice/speaker_stream.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

class PulseSpeaker final : public SpeakerStream {
 public:
  PulseSpeaker(int channels, SpeakerRender render, void* user)
      : render_(render),
        user_(user),
        frame_bytes_(static_cast<std::size_t>(channels) * VOICE_SAMPLE_WIDTH_BYTES),
        channels_(channels) {}
  ~PulseSpeaker() override { stop(); }
  PulseSpeaker(const PulseSpeaker&) = delete;
  PulseSpeaker& operator=(const PulseSpeaker&) = delete;

  // Connects and starts the stream; the reason when that fails. The server's first
  // request comes as the stream is made: it is rendered like every later one.
  std::string open() {
    std::string failure = server_.open("VoiceDeviceOut");
    if (!failure.empty()) return failure;
    audio::SoundServerConnection::Locked locked(server_);
    const pa_sample_spec sample_format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(VOICE_SAMPLE_RATE),
                                       static_cast<std::uint8_t>(channels_)};
    stream_ = pa_stream_new(server_.context(), "Voice chat", &sample_format, nullptr);
    if (stream_ == nullptr) return server_.error();
    pa_stream_set_write_callback(stream_, &PulseSpeaker::wanted, this);
    pa_stream_set_underflow_callback(stream_, &PulseSpeaker::ran_short, this);
    // Two device blocks queued, asked for half a block at a time; without
    // ADJUST_LATENCY the server gives the sink what is left of the target less two
    // requests (5 ms), about what PortAudio's output through ALSA kept. Measured on the
    // call benchmark, against the sound server's 5 % of a core here: 10 ms in all
    // (ADJUST_LATENCY) drives the sink in 2.5 ms blocks and costs it 7 %; 5 ms requests
    // of 10 ms leave the sink nothing and cost it 20 %; 20 ms in all only adds delay.
    const std::uint32_t block_bytes = static_cast<std::uint32_t>(VOICE_DEVICE_BLOCK_FRAMES) * frame_bytes_;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = 2 * block_bytes;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = block_bytes / 2;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_AUTO_TIMING_UPDATE, nullptr, nullptr) < 0) {
      return server_.error();
    }
    failure = server_.wait_until_ready(stream_);
    if (!failure.empty()) return failure;
    pa_stream_set_state_callback(stream_, &PulseSpeaker::state_changed, this);
    log::info("corvanta", "Voice output on " + description());
    return "";
  }

  void stop() override {
    server_.close(stream_);
    if (const auto short_runs = underflows_.exchange(0)) {
      log::info("corvanta", "Voice output ran short " + std::to_string(short_runs) + " time(s)");
    }
  }

 private:
  // With the loop's lock held.
  std::string description() const {
    const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream_);
    const pa_sample_spec* sample_format = pa_stream_get_sample_spec(stream_);
    const char* device = pa_stream_get_device_name(stream_);
    std::string text = std::string("the sound server's ") + (device != nullptr ? device : "default output") + ", " +
                       std::to_string(channels_) + " channel(s)";
    if (buffer != nullptr && sample_format != nullptr) {
      text += ", buffer " + std::to_string(pa_bytes_to_usec(buffer->tlength, sample_format) / 1000) +
              " ms, asked for in " + std::to_string(pa_bytes_to_usec(buffer->minreq, sample_format) / 1000) + " ms";
    }
    return text;
  }

  // The delay of the next byte written: what the stream still holds before it (its
  // target less what the server asks for), plus the sink's own latency. (libpulse's
  // interpolated latency is no measure: between timing updates it runs off.)
  std::optional<double> delay_before(pa_stream* stream, std::size_t wanted) const {
    const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (buffer == nullptr || timing == nullptr) return std::nullopt;
    const std::size_t queued = buffer->tlength > wanted ? buffer->tlength - wanted : 0;
    const double bytes_per_second = static_cast<double>(VOICE_SAMPLE_RATE) * static_cast<double>(frame_bytes_);
    return static_cast<double>(queued) / bytes_per_second +
           static_cast<double>(timing->sink_usec) / static_cast<double>(PA_USEC_PER_SEC);
  }

  // libpulse's loop thread: the server wants `bytes` more, rendered a device block at a
  // time straight into the server's memory.
  static void wanted(pa_stream* stream, std::size_t bytes, void* self) {
    auto& speaker = *static_cast<PulseSpeaker*>(self);
    const std::size_t block_bytes = static_cast<std::size_t>(VOICE_DEVICE_BLOCK_FRAMES) * speaker.frame_bytes_;
    const double bytes_per_second = static_cast<double>(VOICE_SAMPLE_RATE) * static_cast<double>(speaker.frame_bytes_);
    std::optional<double> delay = speaker.delay_before(stream, bytes);
    while (bytes >= speaker.frame_bytes_) {
      void* data = nullptr;
      std::size_t size = std::min(bytes, block_bytes);
      if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
      size = std::min({size, bytes, block_bytes}) / speaker.frame_bytes_ * speaker.frame_bytes_;
      if (size == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      speaker.render_(speaker.user_, std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), size), delay);
      if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= size;
      if (delay) *delay += static_cast<double>(size) / bytes_per_second;
    }
  }

  static void ran_short(pa_stream*, void* self) {
    static_cast<PulseSpeaker*>(self)->underflows_.fetch_add(1, std::memory_order_relaxed);
  }

  // The server ended the stream (its sink went, or it was dropped): nothing more is asked
  // for. Once per stream, on the loop's thread, never on the rendering path.
  static void state_changed(pa_stream* stream, void* self) {
    auto& speaker = *static_cast<PulseSpeaker*>(self);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || speaker.ended()) return;
    speaker.mark_ended();
    log::warning("corvanta", "Voice output ended by the sound server: " + speaker.server_.error());
  }

  const SpeakerRender render_;
  void* const user_;
  const std::size_t frame_bytes_;
  const int channels_;
  std::atomic<unsigned> underflows_{0};
  audio::SoundServerConnection server_;
  pa_stream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<SpeakerStream> open_speakers(int channels, SpeakerRender render, void* user) {
  auto speaker = std::make_unique<PulseSpeaker>(channels, render, user);
  const std::string server_failure = speaker->open();
  if (server_failure.empty()) return speaker;
  speaker.reset();
  try {
    return open_port_audio_speakers(channels, render, user);
  } catch (const VoiceUnavailable& error) {
    throw VoiceUnavailable("no sound server (" + server_failure + "), and " + error.what());
  } catch (const VoiceFailure& error) {
    throw VoiceFailure("no sound server (" + server_failure + "), and PortAudio: " + error.what());
  }
}

}  // namespace corvanta::voice
