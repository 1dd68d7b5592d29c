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

}  // namespace
}  // namespace corvanta::audio
