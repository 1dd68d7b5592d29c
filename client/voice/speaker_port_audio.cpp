// Where no sound server of our own is spoken to (Windows, macOS): the voices play
// through PortAudio's default output.
#include "client/voice/speaker_stream.hpp"

namespace corvanta::voice {

std::unique_ptr<SpeakerStream> open_speakers(int channels, SpeakerRender render, void* user) {
  return open_port_audio_speakers(channels, render, user);
}

}  // namespace corvanta::voice
