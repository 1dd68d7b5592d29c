// Where no sound server of our own is spoken to (Windows, macOS): every listed
// microphone is PortAudio's and opens there; the system's default input is the first of
// default_input_devices() that takes the stream (WASAPI's where PortAudio has it).
#include "client/voice/microphone_stream.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {

std::unique_ptr<MicrophoneStream> open_microphone(const std::optional<InputDevice>& device,
                                                  std::shared_ptr<InputFrameBuffer> frames) {
  if (device && device->host != InputDeviceHost::port_audio) {
    throw VoiceFailure("the audio device " + device->name + " is not one of this system's");
  }
  return open_port_audio_microphone(device, std::move(frames));
}

}  // namespace corvanta::voice
