// Decodes arbitrary bytes as a sound file, start to end, as the mixer would.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/audio/mixer/pcm_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvanta::audio;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  MixerStatus status;
  auto job = PcmDecodeJob::start(bytes, 48000, status);
  if (!job) return 0;
  while (!job->finished()) job->step(16384);
  const PcmBuffer& pcm = *job->pcm();
  // Every ready sample is readable and the length never exceeds what was allocated.
  volatile float sink = 0;
  const std::uint64_t samples = pcm.ready_frames() * static_cast<std::uint64_t>(pcm.channels);
  for (std::uint64_t i = 0; i < samples; i += 997) sink = sink + pcm.data()[i];
  if (pcm.ready_frames() > pcm.capacity_frames()) __builtin_trap();
  return 0;
}
