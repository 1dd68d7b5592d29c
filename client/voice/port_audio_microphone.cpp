#include "client/voice/microphone_stream.hpp"

#include <algorithm>

#include "client/voice/input_capture.hpp"
#include "client/voice/port_audio.hpp"
#include "client/voice/port_audio_input_devices.hpp"
#include "client/voice/voice_constants.hpp"

namespace corvanta::voice {
namespace {

// PortAudio's input callback: copy, cut, hand over. Nothing else.
int input_callback(const void* input, void*, unsigned long frame_count, const PaStreamCallbackTimeInfo* time,
                   PaStreamCallbackFlags, void* user_data) {
  auto* frames = static_cast<InputFrameBuffer*>(user_data);
  name_device_thread("VoiceDeviceIn");
  double delay = 0.0;
  if (time != nullptr && time->inputBufferAdcTime > 0.0)
    delay = std::max(0.0, time->currentTime - time->inputBufferAdcTime);
  const double now = voice_monotonic_seconds();
  if (input != nullptr) frames->put_block(static_cast<const std::int16_t*>(input), frame_count, delay, now);
  return paContinue;
}

// The open input stream, with what it needs alive: PortAudio itself and the frame
// buffer its callback writes to. Members are dropped in reverse order: stream first.
class PortAudioMicrophone final : public MicrophoneStream {
 public:
  PortAudioMicrophone(const std::optional<InputDevice>& device, std::shared_ptr<InputFrameBuffer> frames)
      : frames_(std::move(frames)) {
    if (!library_.ok()) throw VoiceFailure("the audio device layer is unavailable: " + library_.error());
    std::optional<int> index;
    if (device) {
      index = port_audio_index_now(*device);
      if (!index) throw VoiceFailure("the audio device " + device->name + " is gone");
    }
    stream_ = open_voice_stream(index, VOICE_INPUT_CHANNELS, 0, &input_callback, frames_.get());
  }
  ~PortAudioMicrophone() override { stop(); }

  void stop() override {
    stream_.stop();
    stream_.close();
  }

 private:
  PortAudioLibrary library_;
  std::shared_ptr<InputFrameBuffer> frames_;
  PortAudioStream stream_;
};

}  // namespace

std::unique_ptr<MicrophoneStream> open_port_audio_microphone(const std::optional<InputDevice>& device,
                                                             std::shared_ptr<InputFrameBuffer> frames) {
  return std::make_unique<PortAudioMicrophone>(device, std::move(frames));
}

}  // namespace corvanta::voice
