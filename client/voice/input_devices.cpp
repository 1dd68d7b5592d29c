#include "client/voice/input_devices.hpp"

#include "client/core/values.hpp"

#include <algorithm>

namespace corvanta::voice {

using values::trim;

std::vector<InputDevice> input_devices_from(const std::vector<RawAudioDevice>& devices,
                                            const std::vector<std::string>& host_api_names) {
  std::vector<InputDevice> out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const auto& device = devices[i];
    if (device.max_input_channels < 1) continue;
    const bool valid_api = device.host_api >= 0 && static_cast<std::size_t>(device.host_api) < host_api_names.size();
    const std::string api = valid_api ? trim(host_api_names[static_cast<std::size_t>(device.host_api)]) : "";
    std::string name = trim(device.name);
    if (name.empty()) name = "Input Device " + std::to_string(i);
    InputDevice record;
    record.id = api + "|" + name + "|" + std::to_string(device.max_input_channels);
    record.name = api.empty() ? name : name + " (" + api + ")";
    record.host = InputDeviceHost::port_audio;
    record.index = static_cast<int>(i);
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<InputDevice> input_devices_from_sources(const std::vector<SoundServerSource>& sources) {
  std::vector<InputDevice> out;
  for (const bool monitors : {false, true}) {
    for (const auto& source : sources) {
      const std::string name = trim(source.name);
      if (source.monitor != monitors || name.empty()) continue;
      InputDevice record;
      record.id = name;
      record.name = trim(source.description);
      if (record.name.empty()) record.name = name;
      record.host = InputDeviceHost::sound_server;
      record.source = name;
      out.push_back(std::move(record));
    }
  }
  return out;
}

ResolvedInputDevice resolve_audio_input_device_in(const std::vector<InputDevice>& devices,
                                                  const std::string& stored_id) {
  const std::string wanted = trim(stored_id);
  if (wanted.empty()) return {std::nullopt, "", "", true};
  const auto found = std::find_if(devices.begin(), devices.end(), [&](const InputDevice& d) { return d.id == wanted; });
  if (found == devices.end()) return {std::nullopt, "", "", false};
  return {*found, found->id, found->name, true};
}

}  // namespace corvanta::voice
