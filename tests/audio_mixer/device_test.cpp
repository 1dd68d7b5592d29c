// The mixer on a real sound device: PortAudio's default output, which in the test session
// is a PulseAudio null sink whose monitor we record to hear what was played.

#include <gtest/gtest.h>

#include "client/audio/mixer/mixer.hpp"
#include "sink_recorder.hpp"
#include "sound_bytes.hpp"

namespace corvanta::audio {
namespace {

TEST(MixerDevice, PlaysThroughTheDefaultOutput) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;  // automatic
  ASSERT_TRUE(mixer.initialise(config).ok());
  ASSERT_EQ(mixer.device(), OutputConfig::Device::automatic) << "no sound device opened";
  testing::SinkRecorder recorder;
  ASSERT_TRUE(recorder.ok());
  auto stream = mixer.create_stream(testing::wav_bytes(testing::sine(440, 1.0, 48000, 1, 0.5f)));
  ASSERT_TRUE(stream);
  stream->set_loop(true);
  stream->play();
  EXPECT_TRUE(recorder.hears_sound_louder_than(0.1f, 20.0));
  EXPECT_GT(mixer.frames_mixed(), 0u);
  stream->stop();
  mixer.shutdown();
}

// The card is opened without anyone waiting for it to start; a sound played at once must
// still be heard whole: the mix stands still until the sound server takes it.
TEST(MixerDevice, TheFirstSoundIsHeardFromItsBeginning) {
  testing::SinkRecorder recorder;
  ASSERT_TRUE(recorder.ok());
  Mixer& mixer = Mixer::instance();
  ASSERT_TRUE(mixer.initialise(OutputConfig{}).ok());
  ASSERT_EQ(mixer.device(), OutputConfig::Device::automatic) << "no sound device opened";
  auto stream = mixer.create_stream(testing::wav_bytes(testing::sine(440, 0.4, 48000, 1, 0.5f)));
  ASSERT_TRUE(stream);
  stream->play();
  const int heard = recorder.milliseconds_louder_than(0.1f, 4.0);
  EXPECT_GE(heard, 350) << "the start of the first sound was lost";
  EXPECT_LE(heard, 420);
  mixer.shutdown();
}

}  // namespace
}  // namespace corvanta::audio
