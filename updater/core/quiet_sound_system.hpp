#pragma once
// Keeps the sound system's own chatter off standard error before PortAudio probes the
// devices: ALSA reports every device it cannot open; Windows' host APIs say nothing.
namespace corvanta::updater {

void quiet_sound_system();

}  // namespace corvanta::updater
