// Sounds read and decoded for the first time at the very moment intros hand over to
// their loops, on a device that plays in real time: the paced null device and PortAudio's
// default output (a PulseAudio null sink in the test session). The handover happens on
// the mixing thread, which must never wait for the decoding, so not one frame may be
// played as silence for want of a mix.
#include "audio_fixture.hpp"
#include "sound_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace corvanta::audio {
namespace {

using namespace std::chrono_literals;
using testing::SoundsFolder;

constexpr int STARTS = 100;
constexpr auto INTRO = 100ms;

Json layer_with_intro() {
  return {{"type", "audio"}, {"version", 1},        {"command", "play"},   {"kind", "ambience"},
          {"handle", "amb"}, {"asset", "loop.wav"}, {"intro", "intro.wav"}};
}

// Waits (bounded) until the engine shows the layer playing its loop: the records of the
// handover followed.
bool loop_took_over(SoundManager& engine) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    if (engine.has_managed_audio(SoundKind::ambience, "amb", "loop.wav")) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

class HandoverTiming : public ::testing::TestWithParam<OutputConfig::Device> {};

TEST_P(HandoverTiming, UncachedLongSoundsStartedAsIntrosEndNeverStarveTheDevice) {
  Mixer::instance().shutdown();
  SoundsFolder folder;
  folder.wav("intro.wav", 4800, 0.2);  // 100 ms
  folder.wav("loop.wav", 4800, 0.3);
  // A long 44.1 kHz stereo Ogg Vorbis, under as many names as there are starts: each
  // start reads, decodes and converts a file nobody read before.
  const Bytes music = testing::ogg_bytes(testing::sine(330, 12.0, 44100, 2, 0.3f));
  for (int i = 0; i < STARTS; ++i) {
    std::ofstream(folder.sounds() / ("long" + std::to_string(i) + ".ogg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(music->data()), static_cast<std::streamsize>(music->size()));
  }

  SoundManagerOptions options;
  options.sounds_folder = folder.sounds();
  options.output.device = GetParam();
  auto engine = std::make_unique<SoundManager>(options);
  ASSERT_EQ(Mixer::instance().device(), GetParam()) << "the device did not open";
  std::this_thread::sleep_for(300ms);  // past the device's own start
  const std::uint64_t underruns_before = Mixer::instance().underrun_frames();

  std::mt19937 random(16);
  int handovers = 0;
  for (int i = 0; i < STARTS; ++i) {
    ASSERT_TRUE(engine->handle_audio_command(layer_with_intro()));
    // The intro ends INTRO from now plus the device's lead: the decoding below spans it.
    std::this_thread::sleep_for(INTRO - std::chrono::milliseconds(random() % 30));
    PlayOptions play;
    play.handle = "long";  // replaces the one before: a few alive at a time
    EXPECT_TRUE(engine->play("long" + std::to_string(i) + ".ogg", 0.2, 0.0, 1.0, play));
    handovers += loop_took_over(*engine) ? 1 : 0;
  }
  const std::uint64_t underruns = Mixer::instance().underrun_frames() - underruns_before;
  EXPECT_EQ(handovers, STARTS);
  EXPECT_EQ(underruns, 0u) << "frames played as silence for want of a mix";
  engine.reset();
  Mixer::instance().shutdown();
}

INSTANTIATE_TEST_SUITE_P(Devices, HandoverTiming,
                         ::testing::Values(OutputConfig::Device::null_paced, OutputConfig::Device::automatic),
                         [](const auto& param_info) {
                           return param_info.param == OutputConfig::Device::null_paced ? "PacedNullDevice"
                                                                                       : "DefaultOutput";
                         });

}  // namespace
}  // namespace corvanta::audio
