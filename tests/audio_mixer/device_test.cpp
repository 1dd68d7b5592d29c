// The mixer on a real sound device: PortAudio's default output, which in the test session
// is a PulseAudio null sink whose monitor we record to hear what was played.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "sound_bytes.hpp"

namespace corvanta::audio {
namespace {

// Records the default sink's monitor as 48 kHz stereo floats.
class SinkRecorder {
 public:
  SinkRecorder()
      : pipe_(popen("exec parec -d @DEFAULT_MONITOR@ --format=float32le --rate=48000 --channels=2 --raw "
                    "--latency-msec=20 2>/dev/null",
                    "r")) {}
  ~SinkRecorder() {
    if (pipe_ != nullptr) pclose(pipe_);
  }
  bool ok() const { return pipe_ != nullptr; }
  // Reads until a 100 ms window is louder than `rms`, or `seconds` of sound went by.
  bool hears_sound_louder_than(float rms, double seconds) {
    std::vector<float> window(4800 * 2);
    for (double heard = 0; heard < seconds; heard += 0.1) {
      if (std::fread(window.data(), sizeof(float), window.size(), pipe_) != window.size()) return false;
      double sum = 0;
      for (float v : window) sum += static_cast<double>(v) * v;
      if (std::sqrt(sum / static_cast<double>(window.size())) > rms) return true;
    }
    return false;
  }

 private:
  FILE* pipe_;
};

TEST(MixerDevice, PlaysThroughTheDefaultOutput) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;  // automatic
  ASSERT_TRUE(mixer.initialise(config).ok());
  ASSERT_EQ(mixer.device(), OutputConfig::Device::automatic) << "no sound device opened";
  SinkRecorder recorder;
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
