#pragma once
// The sound server's sources, read through libpulse's introspection (PulseAudio, and
// PipeWire through its PulseAudio interface). Linux only.
// Thread: any; each reading runs its own main loop on the calling thread.

#include <chrono>
#include <optional>
#include <vector>

#include "client/voice/input_devices.hpp"

namespace corvanta::voice {

// Every source the server has, in its order; absent when no server answers (none runs,
// or it said nothing within `limit`). Never starts a server.
std::optional<std::vector<SoundServerSource>> read_sound_server_sources(std::chrono::milliseconds limit);

}  // namespace corvanta::voice
