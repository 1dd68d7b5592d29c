#pragma once
// Small operations on 16-bit little-endian PCM: gain and downmixing to mono.
// Thread: pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvanta::voice {

// Multiplies every sample by `gain` in 32-bit floating point, limits it to the 16-bit
// range and stores it back truncated toward zero. A gain of exactly 1.0 changes nothing.
// A trailing odd byte is left as it is.
void apply_pcm_gain(std::span<std::uint8_t> pcm, double gain);

// The mean of each sample frame's channels (truncated toward zero); a partial trailing
// frame is dropped. One channel or fewer returns the data unchanged.
std::vector<std::uint8_t> downmix_to_mono(std::span<const std::uint8_t> pcm, int channels);

// The same into `out` (which must hold pcm.size() / channels bytes); returns the bytes written.
// Allocates nothing.
std::size_t downmix_to_mono_into(std::span<const std::uint8_t> pcm, int channels, std::span<std::uint8_t> out);

inline std::int16_t load_sample(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}
inline void store_sample(std::uint8_t* at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xff);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace corvanta::voice
