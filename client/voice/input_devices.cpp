#include "client/voice/input_devices.hpp"

#include <portaudio.h>

#include "client/voice/port_audio.hpp"

namespace corvanta::voice {

std::string trim_text(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::vector<InputDevice> input_devices_from(const std::vector<RawAudioDevice>& devices,
                                            const std::vector<std::string>& host_api_names) {
  std::vector<InputDevice> out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const auto& device = devices[i];
    if (device.max_input_channels < 1) continue;
    const bool valid_api = device.host_api >= 0 && static_cast<std::size_t>(device.host_api) < host_api_names.size();
    const std::string api = valid_api ? trim_text(host_api_names[static_cast<std::size_t>(device.host_api)]) : "";
    std::string name = trim_text(device.name);
    if (name.empty()) name = "Input Device " + std::to_string(i);
    InputDevice record;
    record.id = api + "|" + name + "|" + std::to_string(device.max_input_channels);
    record.name = api.empty() ? name : name + " (" + api + ")";
    record.index = static_cast<int>(i);
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<InputDevice> list_audio_input_devices() {
  PortAudioLibrary library;
  if (!library.ok()) return {};
  const PaDeviceIndex device_count = Pa_GetDeviceCount();
  const PaHostApiIndex api_count = Pa_GetHostApiCount();
  if (device_count < 0 || api_count < 0) return {};
  std::vector<std::string> apis;
  for (PaHostApiIndex i = 0; i < api_count; ++i) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
    apis.emplace_back(info != nullptr && info->name != nullptr ? info->name : "");
  }
  std::vector<RawAudioDevice> devices;
  for (PaDeviceIndex i = 0; i < device_count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    RawAudioDevice device;
    if (info != nullptr) {
      device.name = info->name != nullptr ? info->name : "";
      device.host_api = info->hostApi;
      device.max_input_channels = info->maxInputChannels;
    }
    devices.push_back(std::move(device));
  }
  return input_devices_from(devices, apis);
}

ResolvedInputDevice resolve_audio_input_device_in(const std::vector<InputDevice>& devices, const std::string& stored_id) {
  const std::string wanted = trim_text(stored_id);
  if (wanted.empty()) return {std::nullopt, "", "", true};
  for (const auto& device : devices) {
    if (device.id == wanted) return {device.index, device.id, device.name, true};
  }
  return {std::nullopt, "", "", false};
}

ResolvedInputDevice resolve_audio_input_device(const std::string& stored_id) {
  if (trim_text(stored_id).empty()) return {std::nullopt, "", "", true};
  return resolve_audio_input_device_in(list_audio_input_devices(), stored_id);
}

}  // namespace corvanta::voice
