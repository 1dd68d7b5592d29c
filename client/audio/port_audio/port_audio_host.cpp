#include "client/audio/port_audio/port_audio_host.hpp"

#include <portaudio.h>

#include <algorithm>
#include <utility>

#include "client/core/log.hpp"

#if CORVANTA_QUIET_ALSA_JACK
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#endif

namespace corvanta::audio {
namespace {

#if CORVANTA_QUIET_ALSA_JACK
// ALSA and JACK print every device they probe and fail to open straight to standard
// error, which is the client's log. What matters reaches the log as our own line.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}
#endif

void quiet_backends() {
#if CORVANTA_QUIET_ALSA_JACK
  snd_lib_error_set_handler(quiet_alsa);
  jack_set_error_function(quiet_jack);
  jack_set_info_function(quiet_jack);
#endif
}

}  // namespace

PortAudioHold::PortAudioHold(PortAudioHold&& other) noexcept
    : kind_(other.kind_), held_(std::exchange(other.held_, false)), error_(std::move(other.error_)) {}

PortAudioHold& PortAudioHold::operator=(PortAudioHold&& other) noexcept {
  if (this != &other) {
    reset();
    kind_ = other.kind_;
    held_ = std::exchange(other.held_, false);
    error_ = std::move(other.error_);
  }
  return *this;
}

void PortAudioHold::reset() {
  if (std::exchange(held_, false)) PortAudioHost::instance().release(kind_);
}

PortAudioHost& PortAudioHost::instance() {
  static PortAudioHost* host = new PortAudioHost();
  return *host;
}

PortAudioHold PortAudioHost::take(PortAudioHoldKind kind) {
  PortAudioHold hold;
  hold.kind_ = kind;
  std::lock_guard lock(mutex_);
  if (holds_ == 0) {
    quiet_backends();
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
      hold.error_ = Pa_GetErrorText(error);
      return hold;
    }
    ++initialisations_;
  }
  ++holds_;
  if (kind == PortAudioHoldKind::stream) ++stream_holds_;
  hold.held_ = true;
  return hold;
}

void PortAudioHost::release(PortAudioHoldKind kind) {
  std::lock_guard lock(mutex_);
  if (kind == PortAudioHoldKind::stream) --stream_holds_;
  // The last hold ends PortAudio for real, so that the next one reads the devices again.
  if (--holds_ == 0) Pa_Terminate();
}

void PortAudioHost::add_yielder(PortAudioYielder* yielder) {
  std::lock_guard lock(reading_mutex_);
  yielders_.push_back(yielder);
}

void PortAudioHost::remove_yielder(PortAudioYielder* yielder) {
  std::lock_guard lock(reading_mutex_);
  std::erase(yielders_, yielder);
}

std::uint64_t PortAudioHost::initialisations() const {
  std::lock_guard lock(mutex_);
  return initialisations_;
}

DeviceReading PortAudioHost::read_devices(const std::function<void()>& read) {
  std::lock_guard reading(reading_mutex_);
  std::uint64_t before = 0;
  bool call_open = false;
  {
    std::lock_guard lock(mutex_);
    before = initialisations_;
    call_open = stream_holds_ > 0;
  }
  if (call_open) {
    PortAudioHold hold = take(PortAudioHoldKind::query);
    if (!hold.ok()) return DeviceReading::unavailable;
    log::info("corvanta", "Audio devices: a voice stream is open, so the device list stays as it was");
    read();
    return DeviceReading::kept_for_call;
  }
  // Whatever `read` does, the yielders take PortAudio up again, before the reading's own
  // hold ends (so that PortAudio is not ended and started once more for them).
  struct TakeUpAgain {
    const std::vector<PortAudioYielder*>& yielders;
    ~TakeUpAgain() {
      for (PortAudioYielder* yielder : yielders) yielder->take_up_port_audio();
    }
  };
  PortAudioHold hold;
  TakeUpAgain take_up_again{yielders_};
  for (PortAudioYielder* yielder : yielders_) yielder->let_go_of_port_audio();
  // With every hold let go of, this one starts PortAudio afresh. Whoever took it up in
  // the meantime started it afresh too; only a hold kept throughout keeps the old list.
  hold = take(PortAudioHoldKind::query);
  if (!hold.ok()) return DeviceReading::unavailable;
  const DeviceReading outcome = initialisations() != before ? DeviceReading::fresh : DeviceReading::kept_in_use;
  if (outcome == DeviceReading::kept_in_use) {
    log::info("corvanta", "Audio devices: PortAudio is in use, so the device list stays as it was");
  }
  read();
  return outcome;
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
    if (const PaHostApiInfo* info = Pa_GetHostApiInfo(wasapi)) add(input ? info->defaultInputDevice : info->defaultOutputDevice);
  }
  add(input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice());
  return devices;
}

}  // namespace

std::vector<int> default_output_devices() { return default_devices(false); }
std::vector<int> default_input_devices() { return default_devices(true); }

}  // namespace corvanta::audio
