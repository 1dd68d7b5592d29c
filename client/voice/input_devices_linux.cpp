// Linux: the microphones are the sound server's sources; where no server answers (a
// bare ALSA system), PortAudio's list.
#include "client/core/log.hpp"
#include "client/voice/port_audio_input_devices.hpp"
#include "client/voice/pulse_device_list_linux.hpp"

namespace corvanta::voice {

namespace {
// A server that is there answers in milliseconds; one that hangs is not waited for longer.
constexpr auto SOUND_SERVER_LIMIT = std::chrono::seconds(2);
}  // namespace

std::vector<InputDevice> read_input_devices() {
  if (auto sources = read_sound_server_sources(SOUND_SERVER_LIMIT)) return input_devices_from_sources(*sources);
  log::info("corvanta", "Audio devices: no sound server answers; the microphones are PortAudio's");
  return read_port_audio_input_devices();
}

}  // namespace corvanta::voice
