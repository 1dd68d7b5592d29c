#include "updater/core/tone_beep.hpp"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace corvanta::updater {

std::optional<int> BeepSchedule::frequency_for(int whole_percent) {
  if (whole_percent < last_percent_ + BEEP_STEP_PERCENT) return std::nullopt;
  last_percent_ = whole_percent;
  return tone_frequency(whole_percent);
}

namespace {

std::mutex& device_lock() {
  static std::mutex lock;
  return lock;
}

// A 3 ms ramp at each end keeps the tone free of clicks.
std::vector<float> sine_tone(int frequency_hz, int duration_ms, double rate) {
  const auto frames = static_cast<std::size_t>(rate * duration_ms / 1000.0);
  const auto ramp = static_cast<std::size_t>(rate * 0.003);
  std::vector<float> samples(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    double gain = 0.4;
    if (n < ramp) gain *= static_cast<double>(n) / static_cast<double>(ramp);
    if (frames - n < ramp) gain *= static_cast<double>(frames - n) / static_cast<double>(ramp);
    samples[n] = static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(n) / rate));
  }
  return samples;
}

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// PortAudio, started on the first tone and kept for the life of the process (starting
// it probes every device, far too slow to repeat for each tone). Guarded by device_lock().
bool portaudio_ready() {
  static const bool ready = [] {
    // ALSA reports every device it probes and cannot open on standard error.
    snd_lib_error_set_handler(ignore_alsa_message);
    return Pa_Initialize() == paNoError;
  }();
  return ready;
}

class OutputStream {
 public:
  explicit OutputStream(double rate) {
    if (Pa_OpenDefaultStream(&stream_, 0, 1, paFloat32, rate, paFramesPerBufferUnspecified, nullptr, nullptr) !=
        paNoError) {
      stream_ = nullptr;
    }
  }
  ~OutputStream() {
    if (stream_ != nullptr) Pa_CloseStream(stream_);
  }
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  PaStream* get() const { return stream_; }

 private:
  PaStream* stream_ = nullptr;
};

}  // namespace

bool play_tone(int frequency_hz, int duration_ms) {
  std::lock_guard guard(device_lock());
  if (!portaudio_ready()) return false;
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) return false;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const double rate = info != nullptr && info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000.0;
  OutputStream stream(rate);
  if (stream.get() == nullptr || Pa_StartStream(stream.get()) != paNoError) return false;
  const auto samples = sine_tone(frequency_hz, duration_ms, rate);
  const PaError written = Pa_WriteStream(stream.get(), samples.data(), static_cast<unsigned long>(samples.size()));
  Pa_StopStream(stream.get());  // returns once the buffered tone has played
  return written == paNoError || written == paOutputUnderflowed;
}

void play_tone_in_background(int frequency_hz, int duration_ms) {
  try {
    std::thread([frequency_hz, duration_ms] {
      try {
        play_tone(frequency_hz, duration_ms);
      } catch (...) {
        // A tone that cannot play is simply not heard.
      }
    }).detach();
  } catch (...) {
    // No thread to spare: the tone is skipped.
  }
}

}  // namespace corvanta::updater
