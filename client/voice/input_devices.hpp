#pragma once
// The microphones of this machine and the stable ids by which one is remembered.
//
// A stable id is "host API|device name|maximum input channels" (names trimmed; the
// host API part empty when the device names no valid host API; a nameless device is
// "Input Device {index}"). It survives restarts and a changed device order, unlike the
// PortAudio index, which is valid only until the device list changes.
// Thread: any. Each listing reads the devices afresh (PortAudio started anew, the
// mixer's output reopened on it) unless a voice stream is open, when PortAudio keeps the
// list it has, so that a call never drops.

#include <optional>
#include <string>
#include <vector>

namespace corvanta::voice {

struct InputDevice {
  std::string id;
  std::string name;  // "{device name} ({host API name})", or the device name alone
  int index = 0;
};

// What PortAudio says of one device, before the rules above are applied.
struct RawAudioDevice {
  std::string name;
  int host_api = -1;
  int max_input_channels = 0;
};

// The input devices among `devices` (in that order; index = position) under the host
// APIs named in `host_api_names`.
std::vector<InputDevice> input_devices_from(const std::vector<RawAudioDevice>& devices,
                                            const std::vector<std::string>& host_api_names);

// The input devices of this machine; empty when PortAudio is missing or fails. Waits
// at most two seconds: a reading that takes longer leaves the list read before.
std::vector<InputDevice> list_audio_input_devices();

struct ResolvedInputDevice {
  std::optional<int> index;  // absent: the system's default input
  std::string id;
  std::string name;
  bool found = false;
};

// An empty (or blank) stored id means the system's default input and counts as found.
ResolvedInputDevice resolve_audio_input_device_in(const std::vector<InputDevice>& devices, const std::string& stored_id);
ResolvedInputDevice resolve_audio_input_device(const std::string& stored_id);

// White space trimmed from both ends.
std::string trim_text(const std::string& text);

}  // namespace corvanta::voice
