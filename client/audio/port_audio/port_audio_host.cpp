#include "client/audio/port_audio/port_audio_host.hpp"

#include <portaudio.h>

#include <algorithm>
#include <utility>

namespace corvanta::audio {

PortAudioHold::PortAudioHold(PortAudioHold&& other) noexcept
    : held_(std::exchange(other.held_, false)), error_(std::move(other.error_)) {}

PortAudioHold& PortAudioHold::operator=(PortAudioHold&& other) noexcept {
  if (this != &other) {
    reset();
    held_ = std::exchange(other.held_, false);
    error_ = std::move(other.error_);
  }
  return *this;
}

void PortAudioHold::reset() {
  if (std::exchange(held_, false)) PortAudioHost::instance().release();
}

PortAudioHost& PortAudioHost::instance() {
  static PortAudioHost* host = new PortAudioHost();
  return *host;
}

PortAudioHold PortAudioHost::take() {
  PortAudioHold hold;
  std::lock_guard lock(mutex_);
  if (holds_ == 0) {
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
      hold.error_ = Pa_GetErrorText(error);
      return hold;
    }
    ++initialisations_;
  }
  ++holds_;
  hold.held_ = true;
  return hold;
}

void PortAudioHost::release() {
  std::lock_guard lock(mutex_);
  if (--holds_ == 0) Pa_Terminate();
}

std::uint64_t PortAudioHost::initialisations() const {
  std::lock_guard lock(mutex_);
  return initialisations_;
}

bool PortAudioHost::hold_still_for_exit(std::chrono::milliseconds limit) {
  // Never unlocked: the process ends while it is held.
  return mutex_.try_lock_for(limit);
}

namespace {

std::vector<int> default_devices(bool input) {
  std::vector<int> devices;
  const auto add = [&devices](PaDeviceIndex device) {
    if (device != paNoDevice && device >= 0 && std::find(devices.begin(), devices.end(), device) == devices.end()) {
      devices.push_back(device);
    }
  };
  if (const PaHostApiIndex wasapi = Pa_HostApiTypeIdToHostApiIndex(paWASAPI); wasapi >= 0) {
    if (const PaHostApiInfo* info = Pa_GetHostApiInfo(wasapi))
      add(input ? info->defaultInputDevice : info->defaultOutputDevice);
  }
  add(input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice());
  return devices;
}

}  // namespace

std::vector<int> default_output_devices() { return default_devices(false); }
std::vector<int> default_input_devices() { return default_devices(true); }

}  // namespace corvanta::audio
