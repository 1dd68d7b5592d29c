#pragma once
// Sound files made in memory for the mixer tests and benchmarks: WAV written by hand
// (exact samples) and Ogg Vorbis encoded with libvorbisenc.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/audio/mixer/mixer.hpp"

namespace corvanta::audio::testing {

// Interleaved samples in -1..1.
struct Samples {
  std::vector<float> values;
  int channels = 1;
  int rate = 48000;
  std::size_t frames() const { return values.size() / static_cast<std::size_t>(channels); }
};

enum class WavEncoding { float32, pcm16 };

Bytes wav_bytes(const Samples& samples, WavEncoding encoding = WavEncoding::float32);
Bytes ogg_bytes(const Samples& samples, float quality = 0.4f);
// The same, made frame by frame: a long sound without its samples all in memory.
Bytes ogg_bytes(std::size_t frames, int channels, int rate, const std::function<float(std::size_t, int)>& sample,
                float quality = 0.4f);

// Handy signals.
Samples sine(double hertz, double seconds, int rate = 48000, int channels = 1, float amplitude = 0.5f);
// value(i) = (i + 1) * step, frame by frame, the same on every channel: every frame is
// distinct, so a test can tell which frame of the file reached the output.
Samples ramp(std::size_t frames, float step, int channels = 1, int rate = 48000, float offset = 0.0f);
Samples constant(std::size_t frames, float value, int channels = 1, int rate = 48000);

}  // namespace corvanta::audio::testing
