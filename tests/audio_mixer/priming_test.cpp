// A window primes only the start of a new sound before play returns; the decoding
// thread does the rest. Whatever the decoder's pace, every frame of the sound reaches
// the output, in order: a stream that catches up with the decoder waits for it.
#include "client/audio/mixer/mixer.hpp"
#include "sound_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace corvanta::audio {
namespace {

// Ramp steps exact in float, the loudest frame far below the limiter's knee.
constexpr float STEP = 1.0f / 1048576.0f;

TEST(Priming, ASoundPrimedOnlyAtItsStartStillPlaysEveryFrameInOrder) {
  OutputConfig config;
  config.device = OutputConfig::Device::manual;
  config.primed_ms = 10;
  Mixer& mixer = Mixer::instance();
  ASSERT_TRUE(mixer.initialise(config).ok());
  // Ten seconds (over the window threshold it would be streamed; this is held whole).
  const auto samples = testing::ramp(480000, STEP);
  MixerStatus status;
  auto stream = mixer.create_stream(testing::wav_bytes(samples), &status);
  ASSERT_TRUE(stream) << status.text;
  ASSERT_TRUE(stream->play());
  std::vector<float> heard;
  std::vector<float> block(480 * 2);
  // Rendering runs far ahead of the decoder on a busy machine: a silent period yields to
  // it, and only a decoder that stops altogether runs into the limit.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (heard.size() < samples.frames() && std::chrono::steady_clock::now() < limit) {
    mixer.render(block.data(), 480);
    const std::size_t before = heard.size();
    for (std::size_t frame = 0; frame < 480; ++frame) {
      // Silence only where the stream waited for the decoder.
      if (block[frame * 2] != 0.0f) heard.push_back(block[frame * 2]);
    }
    if (heard.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(heard.size(), samples.frames());
  for (std::size_t frame = 0; frame < heard.size(); frame += 997) {
    ASSERT_NEAR(heard[frame], samples.values[frame], 1e-6) << "frame " << frame;
  }
  stream.reset();
  mixer.shutdown();
}

}  // namespace
}  // namespace corvanta::audio
