// Where no sound server of our own is spoken to (Windows, macOS): PortAudio's default
// output, WASAPI's first where PortAudio has it (see default_output_devices).
#include "client/audio/mixer/sound_card.hpp"

namespace corvanta::audio {

SoundCardOpening open_default_sound_card(int rate, int period_frames, SoundCard::Pull pull, void* user) {
  return open_port_audio_card(rate, period_frames, pull, user);
}

}  // namespace corvanta::audio
