#include "client/voice/input_devices.hpp"

#include <portaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "client/audio/port_audio/port_audio_host.hpp"
#include "client/core/log.hpp"

namespace corvanta::voice {
namespace {

// A listing normally takes well under a second, PortAudio started afresh included; a
// device that hangs while it is probed must not hold up the caller's window longer.
constexpr auto LISTING_WAIT_LIMIT = std::chrono::seconds(2);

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

// Reads the device list on a short-lived worker, one reading at a time. A caller waits,
// for a bounded time, for a reading begun after it asked; one that waited in vain gets
// the latest list read.
class DeviceListing {
 public:
  static DeviceListing& instance() {
    static auto* listing = new DeviceListing();  // never destroyed: a worker may outlive main()
    return *listing;
  }

  std::vector<InputDevice> read() {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = ++asked_;
    if (!reading_) {
      reading_ = true;
      std::thread([this] { read_until_served(); }).detach();
    }
    if (!read_.wait_for(lock, LISTING_WAIT_LIMIT, [&] { return served_ >= wanted; })) {
      log::warning("corvanta", "Audio devices: reading the device list takes more than two seconds; "
                               "the list read before stands");
    }
    return devices_;
  }

 private:
  void read_until_served() {
    std::unique_lock lock(mutex_);
    while (served_ < asked_) {
      const std::uint64_t serving = asked_;
      lock.unlock();
      bool published = false;
      try {
        audio::PortAudioHost::instance().read_devices([&] {
          publish(serving, query_input_devices());
          published = true;
        });
      } catch (const std::exception& error) {
        log::warning("corvanta", std::string("Audio devices: cannot read the device list: ") + error.what());
      }
      if (!published) publish(serving, {});
      lock.lock();
    }
    reading_ = false;
  }

  void publish(std::uint64_t serving, std::vector<InputDevice> devices) {
    {
      std::lock_guard lock(mutex_);
      devices_ = std::move(devices);
      served_ = serving;
    }
    read_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable read_;
  std::uint64_t asked_ = 0;
  std::uint64_t served_ = 0;
  bool reading_ = false;
  std::vector<InputDevice> devices_;
};

}  // namespace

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

std::vector<InputDevice> list_audio_input_devices() { return DeviceListing::instance().read(); }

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
