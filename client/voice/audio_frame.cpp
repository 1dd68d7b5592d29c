#include "client/voice/audio_frame.hpp"

#include <string>

namespace corvanta::voice {

Outcome<AudioFrame> AudioFrame::from_pcm(std::span<const std::uint8_t> pcm, int sample_rate, int channels,
                                         int samples_per_channel) {
  if (sample_rate <= 0 || channels <= 0 || samples_per_channel < 0) {
    return Outcome<AudioFrame>::failure("invalid audio frame format");
  }
  const std::size_t count = static_cast<std::size_t>(channels) * static_cast<std::size_t>(samples_per_channel);
  if (pcm.size() != count * 2) {
    return Outcome<AudioFrame>::failure("audio frame needs " + std::to_string(count * 2) + " bytes, got " +
                                        std::to_string(pcm.size()));
  }
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto low = static_cast<std::uint16_t>(pcm[2 * i]);
    const auto high = static_cast<std::uint16_t>(pcm[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return AudioFrame(std::move(samples), sample_rate, channels, samples_per_channel);
}

AudioFrame AudioFrame::silence(int sample_rate, int channels, int samples_per_channel) {
  return AudioFrame(std::vector<std::int16_t>(static_cast<std::size_t>(channels) * samples_per_channel), sample_rate,
                    channels, samples_per_channel);
}

AudioFrame AudioFrame::from_samples(std::vector<std::int16_t> samples, int sample_rate, int channels) {
  const int per_channel = channels > 0 ? static_cast<int>(samples.size() / static_cast<std::size_t>(channels)) : 0;
  return AudioFrame(std::move(samples), sample_rate, channels, per_channel);
}

std::vector<std::uint8_t> AudioFrame::pcm() const {
  std::vector<std::uint8_t> bytes(samples_.size() * 2);
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    const auto value = static_cast<std::uint16_t>(samples_[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

}  // namespace corvanta::voice
