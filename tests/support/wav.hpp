#pragma once
// WAV files that tests play, decode or feed to the microphone. Header-only.

#include <cstdint>
#include <vector>

namespace corvanta::testing::support {

enum class WavFormat : std::uint16_t { pcm = 1, ieee_float = 3 };

// The 44-byte header of a WAV file whose data chunk holds `data_bytes` bytes.
inline std::vector<std::uint8_t> wav_header(WavFormat format, std::uint16_t channels, std::uint32_t rate,
                                            std::uint16_t bits_per_sample, std::uint32_t data_bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(44);
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&out](const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
  };
  const auto block = static_cast<std::uint16_t>(channels * bits_per_sample / 8);
  tag("RIFF");
  put32(36 + data_bytes);
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(static_cast<std::uint16_t>(format));
  put16(channels);
  put32(rate);
  put32(rate * block);
  put16(block);
  put16(bits_per_sample);
  tag("data");
  put32(data_bytes);
  return out;
}

// A whole 16-bit PCM WAV file of interleaved samples.
inline std::vector<std::uint8_t> pcm16_wav(const std::vector<std::int16_t>& interleaved, std::uint16_t channels,
                                           std::uint32_t rate) {
  std::vector<std::uint8_t> out =
      wav_header(WavFormat::pcm, channels, rate, 16, static_cast<std::uint32_t>(interleaved.size() * 2));
  for (const std::int16_t sample : interleaved) {
    const auto bits = static_cast<std::uint16_t>(sample);
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return out;
}

}  // namespace corvanta::testing::support
