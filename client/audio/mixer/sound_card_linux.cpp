// Linux: the mixer plays as a stream of the sound server (PulseAudio, or PipeWire through
// its PulseAudio interface) where one answers; PortAudio's default output otherwise.
#include <string>

#include "client/audio/mixer/sound_card.hpp"
#include "client/audio/sound_server/sound_server_connection_linux.hpp"

namespace corvanta::audio {
namespace {

constexpr std::size_t FRAME_BYTES = 2 * sizeof(float);

class SoundServerCard final : public SoundCard {
 public:
  SoundServerCard(Pull pull, void* user) : pull_(pull), user_(user) {}
  ~SoundServerCard() override { server_.close(stream_); }
  SoundServerCard(const SoundServerCard&) = delete;
  SoundServerCard& operator=(const SoundServerCard&) = delete;

  // Connects and starts the stream; the reason when that fails. The mixer is ahead
  // already: the server's first request, which comes as the stream is made, gets sound.
  std::string open(int rate, int period_frames) {
    std::string failure = server_.open();
    if (!failure.empty()) return failure;
    SoundServerConnection::Locked locked(server_);
    const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 2};
    stream_ = pa_stream_new(server_.context(), "Game sound", &sample_format, nullptr);
    if (stream_ == nullptr) return server_.error();
    pa_stream_set_write_callback(stream_, &SoundServerCard::wanted, this);
    // Four periods in all (the server splits them between its sink and this stream's
    // buffer), one asked for at a time: about what PortAudio's low-latency output keeps
    // through ALSA. Less drives the sink in sub-millisecond blocks.
    const auto period_bytes = static_cast<std::uint32_t>(static_cast<std::size_t>(period_frames) * FRAME_BYTES);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = 4 * period_bytes;
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = period_bytes;
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
      return server_.error();
    }
    return server_.wait_until_ready(stream_);
  }

  // It plays from its opening on.
  std::string start() override { return ""; }

  std::string description() const override {
    SoundServerConnection::Locked locked(server_);
    const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream_);
    const pa_sample_spec* sample_format = pa_stream_get_sample_spec(stream_);
    const int latency = buffer != nullptr && sample_format != nullptr
                            ? static_cast<int>(pa_bytes_to_usec(buffer->tlength, sample_format) / 1000)
                            : 0;
    const char* device = pa_stream_get_device_name(stream_);
    return std::string("the sound server's ") + (device != nullptr ? device : "default output") + ", output latency " +
           std::to_string(latency) + " ms";
  }

 private:
  // libpulse's loop thread: the server wants `bytes` more; the mixer's ring gives them.
  static void wanted(pa_stream* stream, std::size_t bytes, void* self) {
    auto& card = *static_cast<SoundServerCard*>(self);
    while (bytes >= FRAME_BYTES) {
      void* data = nullptr;
      std::size_t size = bytes;
      if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr || size < FRAME_BYTES) return;
      const std::size_t frames = size / FRAME_BYTES;
      card.pull_(card.user_, static_cast<float*>(data), frames);
      if (pa_stream_write(stream, data, frames * FRAME_BYTES, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= std::min(bytes, frames * FRAME_BYTES);
    }
  }

  const Pull pull_;
  void* const user_;
  SoundServerConnection server_;
  pa_stream* stream_ = nullptr;
};

}  // namespace

SoundCardOpening open_default_sound_card(int rate, int period_frames, SoundCard::Pull pull, void* user) {
  auto card = std::make_unique<SoundServerCard>(pull, user);
  const std::string server_failure = card->open(rate, period_frames);
  if (server_failure.empty()) return {std::move(card), ""};
  card.reset();
  SoundCardOpening opening = open_port_audio_card(rate, period_frames, pull, user);
  if (!opening.card) opening.error = "no sound server (" + server_failure + "), and PortAudio: " + opening.error;
  return opening;
}

}  // namespace corvanta::audio
