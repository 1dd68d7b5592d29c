// The echo reference as the output player makes it: rendered stereo blocks, downmixed
// and cut into 10 ms frames for the microphone's processing module. Fed with what the
// speakers play, the module removes most of that audio's echo from the capture; fed
// nothing, it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "client/voice/ffi_client.hpp"
#include "client/voice/output_player.hpp"
#include "client/voice/pcm.hpp"

namespace corvanta::voice {
namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = VOICE_IO_BLOCK_FRAMES;  // 20 ms
constexpr int ECHO_DELAY = RATE * 60 / 1000;

// Something like a voice: a gliding harmonic series under a syllable envelope.
double far_voice(std::size_t i) {
  const double t = static_cast<double>(i) / RATE;
  const double f0 = 140.0 + 25.0 * std::sin(2 * std::numbers::pi * 0.4 * t);
  const double phase = 2 * std::numbers::pi *
                       (140.0 * t - 25.0 / (2 * std::numbers::pi * 0.4) * std::cos(2 * std::numbers::pi * 0.4 * t));
  (void)f0;
  double v = 0.0;
  for (int k = 1; k <= 18; ++k) v += std::sin(k * phase) / k;
  return 0.18 * (0.55 - 0.45 * std::cos(2 * std::numbers::pi * 3.0 * t)) * v;
}

std::int16_t sample(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

struct EchoRun {
  double erle_db = 0.0;
  int frames_given = 0;
  std::string error;
};

// Sixteen seconds of far-end voice played in stereo blocks; the microphone hears its echo
// 60 ms later at half level. ERLE over the last four seconds.
EchoRun run(bool feed_reference) {
  EchoRun result;
  auto module = AudioProcessingModule::create(true, true, true, false);
  if (!module) {
    result.error = module.error();
    return result;
  }
  EchoProcessor processor{std::make_shared<AudioProcessingModule>(std::move(module.value())),
                          std::make_shared<AudioDelayEstimator>(), std::make_shared<std::mutex>()};
  const std::size_t total = static_cast<std::size_t>(RATE) * 16;
  std::vector<std::int16_t> played_mono(total);
  std::vector<std::uint8_t> mono;
  double captured_energy = 0.0;
  double output_energy = 0.0;
  for (std::size_t start = 0; start + BLOCK <= total; start += BLOCK) {
    EchoReferenceBlock block;
    block.bytes = BLOCK * 4;
    for (int i = 0; i < BLOCK; ++i) {
      const double v = far_voice(start + static_cast<std::size_t>(i));
      store_sample(block.pcm + i * 4, sample(v));
      store_sample(block.pcm + i * 4 + 2, sample(0.8 * v));
      played_mono[start + static_cast<std::size_t>(i)] = static_cast<std::int16_t>((sample(v) + sample(0.8 * v)) / 2);
    }
    if (feed_reference) {
      std::lock_guard lock(*processor.processing_lock);
      result.frames_given += feed_echo_reference(block, 2, processor, mono);
    }
    for (int half = 0; half < 2; ++half) {
      std::vector<std::int16_t> captured(VOICE_INPUT_FRAME_SAMPLES);
      for (int i = 0; i < VOICE_INPUT_FRAME_SAMPLES; ++i) {
        const std::size_t at = start + static_cast<std::size_t>(half * VOICE_INPUT_FRAME_SAMPLES + i);
        captured[static_cast<std::size_t>(i)] =
            at >= ECHO_DELAY ? static_cast<std::int16_t>(played_mono[at - ECHO_DELAY] / 2) : 0;
      }
      auto frame = AudioFrame::from_samples(captured, RATE, 1);
      std::lock_guard lock(*processor.processing_lock);
      if (!processor.apm->set_stream_delay_ms(60) || !processor.apm->process_stream(frame)) {
        result.error = "the module refused a capture frame";
        return result;
      }
      if (start >= static_cast<std::size_t>(RATE) * 12) {
        for (std::size_t i = 0; i < captured.size(); ++i) {
          captured_energy += static_cast<double>(captured[i]) * captured[i];
          output_energy += static_cast<double>(frame.samples()[i]) * frame.samples()[i];
        }
      }
    }
  }
  result.erle_db = 10 * std::log10(captured_energy / std::max(1.0, output_energy));
  return result;
}

TEST(EchoReferenceTest, TheRenderedBlocksLetTheModuleCancelTheirEcho) {
  ASSERT_NE(FfiClient::shared(), nullptr) << FfiClient::unavailable_reason();
  const EchoRun fed = run(true);
  const EchoRun unfed = run(false);
  ASSERT_TRUE(fed.error.empty()) << fed.error;
  ASSERT_TRUE(unfed.error.empty()) << unfed.error;
  std::printf("echo return loss enhancement: %.1f dB with the reference, %.1f dB without\n", fed.erle_db,
              unfed.erle_db);
  EXPECT_EQ(fed.frames_given, 2 * 16 * 50) << "two 10 ms frames per 20 ms block";
  EXPECT_GT(fed.erle_db, 9.0);
  EXPECT_GT(fed.erle_db, unfed.erle_db + 6.0);
}

TEST(EchoReferenceTest, BlocksAreCutIntoWholeTenMillisecondFrames) {
  ASSERT_NE(FfiClient::shared(), nullptr) << FfiClient::unavailable_reason();
  auto module = AudioProcessingModule::create(true, true, true, true);
  ASSERT_TRUE(module) << module.error();
  EchoProcessor processor{std::make_shared<AudioProcessingModule>(std::move(module.value())), nullptr, nullptr};
  std::vector<std::uint8_t> mono;
  struct Case {
    int channels;
    std::size_t frames;  // sample frames in the block
    int given;
  };
  for (const Case c : {Case{2, 960, 2}, Case{1, 960, 2}, Case{2, 720, 1}, Case{2, 400, 0}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
    EchoReferenceBlock block;
    block.bytes = c.frames * static_cast<std::size_t>(c.channels) * 2;
    std::memset(block.pcm, 0, block.bytes);
    EXPECT_EQ(feed_echo_reference(block, c.channels, processor, mono), c.given);
  }
  EXPECT_EQ(feed_echo_reference(EchoReferenceBlock{}, 2, EchoProcessor{}, mono), 0) << "no module linked";
}

}  // namespace
}  // namespace corvanta::voice
