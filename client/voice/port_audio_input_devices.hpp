#pragma once
// The input devices PortAudio knows, read without starting PortAudio afresh: while the
// mixer holds PortAudio, the list is the one PortAudio read when it started (a stale list
// is better than a cut in the game's sound).
// Thread: any; each call takes its own hold of PortAudio.

#include <optional>
#include <vector>

#include "client/voice/input_devices.hpp"

namespace corvanta::voice {

// Empty when PortAudio will not initialise or its queries fail.
std::vector<InputDevice> read_port_audio_input_devices();

// Where a listed PortAudio device is now: its index when the device there still has its
// id, else the first index with that id; absent when it is gone. PortAudio is held by
// the caller.
std::optional<int> port_audio_index_now(const InputDevice& device);

}  // namespace corvanta::voice
