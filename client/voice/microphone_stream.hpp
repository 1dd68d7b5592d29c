#pragma once
// An open microphone: a device stream whose own thread hands 48 kHz mono 16-bit blocks
// of a few milliseconds to an InputFrameBuffer (its producer side only: no allocation,
// no lock that other work holds long, no logging), with the delay from the microphone
// to the hand-over. PortAudio's input stream, or a record stream on the sound server.
// Thread: opened and stopped on a worker thread (the voice loop waits for it meanwhile);
// blocks arrive on the device's thread.

#include <memory>
#include <optional>

#include "client/voice/input_devices.hpp"

namespace corvanta::voice {

class InputFrameBuffer;

class MicrophoneStream {
 public:
  virtual ~MicrophoneStream() = default;
  // No block is handed over once it returns; closing always completes.
  virtual void stop() = 0;
};

// Opens and starts `device` (absent: the system's default input). Throws VoiceFailure
// with the device's reason.
std::unique_ptr<MicrophoneStream> open_microphone(const std::optional<InputDevice>& device,
                                                  std::shared_ptr<InputFrameBuffer> frames);

// PortAudio's input stream on a listed PortAudio device, or on the default input.
std::unique_ptr<MicrophoneStream> open_port_audio_microphone(const std::optional<InputDevice>& device,
                                                             std::shared_ptr<InputFrameBuffer> frames);

}  // namespace corvanta::voice
