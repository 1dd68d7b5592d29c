#include <algorithm>

#include "client/voice/port_audio.hpp"
#include "client/voice/speaker_stream.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

struct Renderer {
  SpeakerRender render;
  void* user;
  int channels;
};

// PortAudio's output callback: the block's delay from its clock, then the renderer.
int output_callback(const void*, void* output, unsigned long frame_count, const PaStreamCallbackTimeInfo* time,
                    PaStreamCallbackFlags, void* user_data) {
  const auto& renderer = *static_cast<const Renderer*>(user_data);
  name_device_thread("VoiceDeviceOut");
  const std::size_t bytes =
      static_cast<std::size_t>(frame_count) * static_cast<std::size_t>(renderer.channels) * VOICE_SAMPLE_WIDTH_BYTES;
  std::optional<double> delay;
  if (time != nullptr && time->outputBufferDacTime > 0.0) {
    delay = std::max(0.0, time->outputBufferDacTime - time->currentTime);
  }
  renderer.render(renderer.user, std::span<std::uint8_t>(static_cast<std::uint8_t*>(output), bytes), delay);
  return paContinue;
}

// The open output stream with PortAudio itself kept alive. Members are dropped in
// reverse order: stream first.
class PortAudioSpeaker final : public SpeakerStream {
 public:
  PortAudioSpeaker(int channels, SpeakerRender render, void* user) : renderer_{render, user, channels} {
    if (!library_.ok()) throw VoiceUnavailable("the audio device layer is unavailable: " + library_.error());
    stream_ = open_voice_stream(std::nullopt, 0, channels, &output_callback, &renderer_);
  }
  ~PortAudioSpeaker() override { stop(); }
  PortAudioSpeaker(const PortAudioSpeaker&) = delete;
  PortAudioSpeaker& operator=(const PortAudioSpeaker&) = delete;

  void stop() override {
    stream_.abort();
    stream_.close();
  }

 private:
  PortAudioLibrary library_;
  Renderer renderer_;
  PortAudioStream stream_;
};

}  // namespace

std::unique_ptr<SpeakerStream> open_port_audio_speakers(int channels, SpeakerRender render, void* user) {
  return std::make_unique<PortAudioSpeaker>(channels, render, user);
}

}  // namespace corvanta::voice
