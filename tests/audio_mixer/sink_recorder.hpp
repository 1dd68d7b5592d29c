#pragma once
// What the test session's speakers got: the default PulseAudio sink's monitor, recorded.

#include <cmath>
#include <cstdio>
#include <vector>

namespace corvanta::audio::testing {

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

  // Milliseconds of sound louder than `rms` (in 10 ms windows) within the next `seconds`.
  int milliseconds_louder_than(float rms, double seconds) {
    std::vector<float> window(480 * 2);
    int loud = 0;
    for (double heard = 0; heard < seconds; heard += 0.01) {
      if (std::fread(window.data(), sizeof(float), window.size(), pipe_) != window.size()) break;
      double sum = 0;
      for (float v : window) sum += static_cast<double>(v) * v;
      if (std::sqrt(sum / static_cast<double>(window.size())) > rms) loud += 10;
    }
    return loud;
  }

 private:
  FILE* pipe_;
};

}  // namespace corvanta::audio::testing
