#pragma once
// The microphones of this machine and the stable ids by which one is remembered.
//
// Two hosts list them. PortAudio (every platform; on Linux only where no sound server
// answers): a stable id is "host API|device name|maximum input channels" (names
// trimmed; the host API part empty when the device names no valid host API; a nameless
// device is "Input Device {index}"), and the PortAudio index opens it. The sound server
// on Linux (PulseAudio, or PipeWire serving the same interface): the id is the source's
// own name, which the server keeps across restarts and replugs, the name shown is its
// description, and the source name opens it there.
// Thread: the rules here are plain functions; reading the devices is read_input_devices
// (a worker's call) and InputDeviceListing (the window's).

#include <optional>
#include <string>
#include <vector>

namespace corvanta::voice {

enum class InputDeviceHost { port_audio, sound_server };

struct InputDevice {
  std::string id;
  std::string name;  // "{device name} ({host API name})", the device name alone, or a description
  InputDeviceHost host = InputDeviceHost::port_audio;
  int index = 0;       // PortAudio's device index; valid while PortAudio runs
  std::string source;  // the sound server's source name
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

// What the sound server says of one source.
struct SoundServerSource {
  std::string name;
  std::string description;
  bool monitor = false;  // it records what a sink plays
};

// The microphones among `sources`: the sources that record a real input first, then the
// monitors of the sinks, each in the server's order. A blank description shows the name.
std::vector<InputDevice> input_devices_from_sources(const std::vector<SoundServerSource>& sources);

// The input devices of this machine, read now on the calling thread: the sound server's
// sources where one answers (Linux), else PortAudio's list as PortAudio knows it. Never
// starts PortAudio afresh under the mixer. Empty when nothing can be read. A call may
// take up to a few seconds when a host hangs: never on the window's thread.
std::vector<InputDevice> read_input_devices();

struct ResolvedInputDevice {
  std::optional<InputDevice> device;  // absent: the system's default input
  std::string id;
  std::string name;
  bool found = false;
};

// An empty (or blank) stored id means the system's default input and counts as found.
ResolvedInputDevice resolve_audio_input_device_in(const std::vector<InputDevice>& devices,
                                                  const std::string& stored_id);

}  // namespace corvanta::voice
