#include <portaudio.h>

#include "client/audio/mixer/sound_card.hpp"
#include "client/audio/port_audio/port_audio_host.hpp"

namespace corvanta::audio {
namespace {

class PortAudioCard final : public SoundCard {
 public:
  PortAudioCard(Pull pull, void* user) : pull_(pull), user_(user) {}
  ~PortAudioCard() override {
    if (stream_ == nullptr) return;
    // Closed before the members go: no callback runs after it.
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  PortAudioCard(const PortAudioCard&) = delete;
  PortAudioCard& operator=(const PortAudioCard&) = delete;

  // Opens the first of the system's default outputs that takes the stream (one may
  // refuse the sample rate); the reason when none does.
  std::string open(int rate, int period_frames) {
    hold_ = PortAudioHost::instance().take();
    if (!hold_.ok()) return hold_.error();
    std::string failure = "no default output device";
    for (const int device : default_output_devices()) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
      if (info == nullptr) continue;
      PaStreamParameters output{};
      output.device = device;
      output.channelCount = 2;
      output.sampleFormat = paFloat32;
      // Interface sounds answer key presses: ask for the device's low latency.
      output.suggestedLatency = info->defaultLowOutputLatency;
      const PaError error = Pa_OpenStream(&stream_, nullptr, &output, rate, static_cast<unsigned long>(period_frames),
                                          paNoFlag, &PortAudioCard::pulled, this);
      if (error == paNoError) {
        name_ = info->name != nullptr ? info->name : "the default output";
        return "";
      }
      stream_ = nullptr;
      failure = Pa_GetErrorText(error);
    }
    return failure;
  }

  std::string start() override {
    const PaError error = Pa_StartStream(stream_);
    return error == paNoError ? "" : Pa_GetErrorText(error);
  }

  std::string description() const override {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    const int latency = info != nullptr ? static_cast<int>(info->outputLatency * 1000 + 0.5) : 0;
    return name_ + ", output latency " + std::to_string(latency) + " ms";
  }

 private:
  static int pulled(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* self) {
    auto& card = *static_cast<PortAudioCard*>(self);
    card.pull_(card.user_, static_cast<float*>(output), static_cast<std::size_t>(frames));
    return paContinue;
  }

  const Pull pull_;
  void* const user_;
  PortAudioHold hold_;  // PortAudio stays initialised while the stream lives
  PaStream* stream_ = nullptr;
  std::string name_;
};

}  // namespace

SoundCardOpening open_port_audio_card(int rate, int period_frames, SoundCard::Pull pull, void* user) {
  auto card = std::make_unique<PortAudioCard>(pull, user);
  std::string error = card->open(rate, period_frames);
  if (!error.empty()) return {nullptr, std::move(error)};
  return {std::move(card), ""};
}

}  // namespace corvanta::audio
