#include "client/voice/port_audio.hpp"

#include <pthread.h>

#include <utility>
#include <vector>

#include "client/core/log.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {

bool port_audio_available() {
  static const bool available = [] { return PortAudioLibrary().ok(); }();
  return available;
}

PortAudioStream::PortAudioStream(PortAudioStream&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

PortAudioStream& PortAudioStream::operator=(PortAudioStream&& other) noexcept {
  if (this != &other) {
    close();
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

void PortAudioStream::stop() {
  if (stream_ != nullptr && Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
}

void PortAudioStream::abort() {
  if (stream_ != nullptr && Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
}

void PortAudioStream::close() {
  if (stream_ == nullptr) return;
  Pa_CloseStream(std::exchange(stream_, nullptr));  // stops it first when it still runs
}

void name_device_thread(const char* name) {
  thread_local bool named = false;
  if (named) return;
  named = true;
  pthread_setname_np(pthread_self(), name);
}

namespace {

PortAudioStream open_on(int device, bool input, int channels, PaStreamCallback* callback, void* user_data) {
  if (device < 0 || device >= Pa_GetDeviceCount()) {
    throw VoiceFailure("audio device " + std::to_string(device) + " does not exist");
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (info == nullptr) throw VoiceFailure("audio device " + std::to_string(device) + " does not exist");
  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = channels;
  parameters.sampleFormat = paInt16;
  parameters.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
  PaStream* raw = nullptr;
  PaError error = Pa_OpenStream(&raw, input ? &parameters : nullptr, input ? nullptr : &parameters, VOICE_SAMPLE_RATE,
                                VOICE_DEVICE_BLOCK_FRAMES, paClipOff, callback, user_data);
  if (error != paNoError) throw VoiceFailure(std::string("cannot open the audio device: ") + Pa_GetErrorText(error));
  PortAudioStream stream(raw);
  error = Pa_StartStream(raw);
  if (error != paNoError) throw VoiceFailure(std::string("cannot start the audio device: ") + Pa_GetErrorText(error));
  if (const PaStreamInfo* stream_info = Pa_GetStreamInfo(raw)) {
    const double latency = input ? stream_info->inputLatency : stream_info->outputLatency;
    log::info("corvanta", std::string("Voice ") + (input ? "input from " : "output on ") + info->name + ", " +
                              std::to_string(parameters.channelCount) + " channel(s), latency " +
                              std::to_string(static_cast<int>(latency * 1000 + 0.5)) + " ms");
  }
  return stream;
}

}  // namespace

PortAudioStream open_voice_stream(std::optional<int> device, int input_channels, int output_channels,
                                  PaStreamCallback* callback, void* user_data) {
  const bool input = input_channels > 0;
  const int channels = input ? input_channels : output_channels;
  if (device) return open_on(*device, input, channels, callback, user_data);
  // The system's default: the first of its default devices that takes the stream.
  const std::vector<int> defaults = input ? audio::default_input_devices() : audio::default_output_devices();
  if (defaults.empty()) throw VoiceFailure(input ? "no default audio input device" : "no default audio output device");
  for (std::size_t i = 0;; ++i) {
    try {
      return open_on(defaults[i], input, channels, callback, user_data);
    } catch (const VoiceFailure&) {
      if (i + 1 == defaults.size()) throw;
    }
  }
}

}  // namespace corvanta::voice
