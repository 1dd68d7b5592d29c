#include "updater/core/tone_beep.hpp"

#include "updater/core/quiet_sound_system.hpp"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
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
    samples[n] =
        static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(n) / rate));
  }
  return samples;
}

// PortAudio, started on the first tone and kept for the life of the process (starting
// it probes every device, far too slow to repeat for each tone). Guarded by device_lock().
bool portaudio_ready() {
  static const bool ready = [] {
    quiet_sound_system();
    return Pa_Initialize() == paNoError;
  }();
  return ready;
}

// One tone, handed to the device by its callback, then silence until the device's
// latency has passed, so that no device drops the tone's end when the stream stops.
struct ToneFeed {
  std::vector<float> samples;
  std::size_t position = 0;
  std::size_t silence_after = 0;  // frames of silence to send after the tone
};

int feed_tone(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
              void* user) {
  auto* feed = static_cast<ToneFeed*>(user);
  auto* out = static_cast<float*>(output);
  const std::size_t end = feed->samples.size() + feed->silence_after;
  for (unsigned long n = 0; n < frames; ++n, ++feed->position) {
    out[n] = feed->position < feed->samples.size() ? feed->samples[feed->position] : 0.0F;
  }
  return feed->position >= end ? paComplete : paContinue;
}

class OutputStream {
 public:
  OutputStream(PaDeviceIndex device, const PaDeviceInfo& info, double rate, ToneFeed& feed) {
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = 1;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = info.defaultLowOutputLatency;
    if (Pa_OpenStream(&stream_, nullptr, &output, rate, paFramesPerBufferUnspecified, paNoFlag, feed_tone, &feed) !=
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
  std::unique_lock guard(device_lock());
  if (!portaudio_ready()) return false;
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) return false;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr) return false;
  const double rate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000.0;
  ToneFeed feed;
  // A little silence first: a device that is just starting may skip its first frames.
  feed.samples.assign(static_cast<std::size_t>(rate * 0.05), 0.0F);
  const auto tone = sine_tone(frequency_hz, duration_ms, rate);
  feed.samples.insert(feed.samples.end(), tone.begin(), tone.end());
  OutputStream stream(device, *info, rate, feed);
  if (stream.get() == nullptr) return false;
  const PaStreamInfo* stream_info = Pa_GetStreamInfo(stream.get());
  const double latency = stream_info != nullptr ? std::min(stream_info->outputLatency, 1.0) : 0.0;
  feed.silence_after = static_cast<std::size_t>(rate * (latency + 0.05));
  if (Pa_StartStream(stream.get()) != paNoError) return false;

  // Other tones may open their streams while this one plays.
  guard.unlock();
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(duration_ms / 1000.0 + latency + 2.0);
  while (Pa_IsStreamActive(stream.get()) == 1 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  guard.lock();
  Pa_StopStream(stream.get());
  return true;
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
