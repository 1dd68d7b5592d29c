#include "client/voice/input_device_listing.hpp"

#include <exception>
#include <string>
#include <thread>

#include "client/core/log.hpp"

namespace corvanta::voice {

InputDeviceListing& InputDeviceListing::instance() {
  static auto* listing = new InputDeviceListing(&read_input_devices);
  return *listing;
}

InputDeviceListing::InputDeviceListing(Reader read) : read_(std::move(read)) {}

void InputDeviceListing::request(Need need, Ready ready) {
  std::unique_lock lock(mutex_);
  const bool recent = latest_ && std::chrono::steady_clock::now() - read_at_ < REUSE_FOR;
  if (!reading_ && recent && need == Need::recent_enough) {
    const std::vector<InputDevice> devices = *latest_;
    lock.unlock();
    ready(devices);
    return;
  }
  waiting_.push_back(std::move(ready));
  if (reading_) return;
  reading_ = true;
  ++readings_;
  std::thread([this] { read_and_serve(); }).detach();
}

void InputDeviceListing::read_and_serve() {
  std::vector<InputDevice> devices;
  try {
    devices = read_();
  } catch (const std::exception& error) {
    log::warning("corvanta", std::string("Audio devices: cannot read the device list: ") + error.what());
  }
  std::vector<Ready> served;
  {
    std::lock_guard lock(mutex_);
    latest_ = devices;
    read_at_ = std::chrono::steady_clock::now();
    served.swap(waiting_);
    reading_ = false;
  }
  for (const Ready& ready : served) {
    try {
      ready(devices);
    } catch (const std::exception& error) {
      log::warning("corvanta", std::string("Audio devices: handing on the device list failed: ") + error.what());
    }
  }
}

std::optional<std::vector<InputDevice>> InputDeviceListing::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

std::uint64_t InputDeviceListing::readings() const {
  std::lock_guard lock(mutex_);
  return readings_;
}

}  // namespace corvanta::voice
