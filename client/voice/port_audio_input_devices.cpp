#include "client/voice/port_audio_input_devices.hpp"

#include <portaudio.h>

#include <string>

#include "client/voice/port_audio.hpp"

namespace corvanta::voice {
namespace {

// The input devices PortAudio knows now; PortAudio is held by the caller.
std::vector<InputDevice> query_input_devices() {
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

}  // namespace

std::vector<InputDevice> read_port_audio_input_devices() {
  PortAudioLibrary library;
  if (!library.ok()) return {};
  return query_input_devices();
}

std::optional<int> port_audio_index_now(const InputDevice& device) {
  const std::vector<InputDevice> now = query_input_devices();
  std::optional<int> first;
  for (const InputDevice& listed : now) {
    if (listed.id != device.id) continue;
    if (listed.index == device.index) return listed.index;
    if (!first) first = listed.index;
  }
  return first;
}

}  // namespace corvanta::voice
