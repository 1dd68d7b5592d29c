#pragma once
// One block of interleaved signed 16-bit PCM with its format.
// Thread: a plain value; no thread of its own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/voice/voice_outcome.hpp"

namespace corvanta::voice {

class AudioFrame {
 public:
  // Fails unless `pcm` holds exactly channels x samples_per_channel little-endian samples.
  static Outcome<AudioFrame> from_pcm(std::span<const std::uint8_t> pcm, int sample_rate, int channels,
                                      int samples_per_channel);
  // A silent frame of that format.
  static AudioFrame silence(int sample_rate, int channels, int samples_per_channel);
  // Takes the samples as they are; they must hold channels x samples_per_channel values.
  static AudioFrame from_samples(std::vector<std::int16_t> samples, int sample_rate, int channels);

  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }
  int samples_per_channel() const { return samples_per_channel_; }
  std::vector<std::int16_t>& samples() { return samples_; }
  const std::vector<std::int16_t>& samples() const { return samples_; }
  // The samples as little-endian bytes.
  std::vector<std::uint8_t> pcm() const;
  double duration_seconds() const {
    return sample_rate_ > 0 ? static_cast<double>(samples_per_channel_) / sample_rate_ : 0.0;
  }

 private:
  AudioFrame(std::vector<std::int16_t> samples, int sample_rate, int channels, int samples_per_channel)
      : samples_(std::move(samples)),
        sample_rate_(sample_rate),
        channels_(channels),
        samples_per_channel_(samples_per_channel) {}

  std::vector<std::int16_t> samples_;
  int sample_rate_ = 0;
  int channels_ = 0;
  int samples_per_channel_ = 0;
};

}  // namespace corvanta::voice
