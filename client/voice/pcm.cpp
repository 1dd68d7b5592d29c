#include "client/voice/pcm.hpp"

#include <algorithm>
#include <cstring>

namespace corvanta::voice {

void apply_pcm_gain(std::span<std::uint8_t> pcm, double gain) {
  if (gain == 1.0) return;
  const float factor = static_cast<float>(gain);
  const std::size_t count = pcm.size() / 2;
  // Samples are copied out and back so that the loop works on aligned values and vectorises.
  std::int16_t block[256];
  for (std::size_t start = 0; start < count; start += 256) {
    const std::size_t n = std::min<std::size_t>(256, count - start);
    std::memcpy(block, pcm.data() + start * 2, n * 2);  // the machine is little-endian, as the wire
    for (std::size_t i = 0; i < n; ++i) {
      const float scaled = std::clamp(static_cast<float>(block[i]) * factor, -32768.0f, 32767.0f);
      block[i] = static_cast<std::int16_t>(scaled);  // truncates toward zero
    }
    std::memcpy(pcm.data() + start * 2, block, n * 2);
  }
}

std::size_t downmix_to_mono_into(std::span<const std::uint8_t> pcm, int channels, std::span<std::uint8_t> out) {
  if (channels <= 1) {
    const std::size_t n = std::min(pcm.size(), out.size());
    std::memcpy(out.data(), pcm.data(), n);
    return n;
  }
  const std::size_t frame_bytes = static_cast<std::size_t>(channels) * 2;
  const std::size_t frames = std::min(pcm.size() / frame_bytes, out.size() / 2);
  for (std::size_t f = 0; f < frames; ++f) {
    int sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += load_sample(pcm.data() + f * frame_bytes + static_cast<std::size_t>(c) * 2);
    store_sample(out.data() + f * 2, static_cast<std::int16_t>(sum / channels));  // C++ division truncates toward zero
  }
  return frames * 2;
}

std::vector<std::uint8_t> downmix_to_mono(std::span<const std::uint8_t> pcm, int channels) {
  if (channels <= 1) return {pcm.begin(), pcm.end()};
  std::vector<std::uint8_t> out(pcm.size() / (static_cast<std::size_t>(channels) * 2) * 2);
  downmix_to_mono_into(pcm, channels, out);
  return out;
}

}  // namespace corvanta::voice
