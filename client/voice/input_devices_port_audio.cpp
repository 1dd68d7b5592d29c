// Where no sound server of our own is spoken to (Windows, macOS): the microphones are
// PortAudio's, under each of its host APIs. A lister of the system's own devices (such
// as Windows' MMDevice) takes this file's place when there is one.
#include "client/voice/port_audio_input_devices.hpp"

namespace corvanta::voice {

std::vector<InputDevice> read_input_devices() { return read_port_audio_input_devices(); }

}  // namespace corvanta::voice
