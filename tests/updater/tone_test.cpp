// The rising tone through the session's real (null-sink) sound device.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "test_support.hpp"

#include "updater/core/tone_beep.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;

// Records what the speakers get (the monitor of the default null sink) into a file.
class SpeakerRecording {
 public:
  explicit SpeakerRecording(const fs::path& file) : file_(file) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string out = file.string();
      ::execlp("sh", "sh", "-c", "exec parec -d out.monitor --format=s16le --rate=48000 --channels=1 --raw > \"$0\"",
               out.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~SpeakerRecording() { stop(); }
  SpeakerRecording(const SpeakerRecording&) = delete;
  SpeakerRecording& operator=(const SpeakerRecording&) = delete;

  // True once the monitor stream delivers sound (silence counts).
  bool wait_until_running() const {
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (fs::file_size(file_, ec) > 9600) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Lets the tone through the monitor's latency, then stops.
  std::vector<std::int16_t> finish() {
    const auto size_at_end = [this] {
      std::error_code ec;
      return fs::file_size(file_, ec);
    };
    const auto wanted = size_at_end() + 48000;  // half a second more
    for (int i = 0; i < 500 && size_at_end() < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop();
    const std::string bytes = read_file(file_);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  fs::path file_;
  pid_t pid_ = -1;
};

// Frequency of the loud part of a recording, from its zero crossings.
double loud_frequency(const std::vector<std::int16_t>& samples, std::size_t* loud_count) {
  std::size_t first = samples.size();
  std::size_t last = 0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (std::abs(samples[n]) > 3000) {
      first = std::min(first, n);
      last = n;
    }
  }
  *loud_count = first < last ? last - first : 0;
  if (first >= last) return 0;
  int crossings = 0;
  for (std::size_t n = first + 1; n <= last; ++n) {
    if ((samples[n - 1] < 0) != (samples[n] < 0)) ++crossings;
  }
  return crossings / 2.0 / (static_cast<double>(last - first) / 48000.0);
}

// A real-time recording on a loaded machine can lose a buffer, which cuts the tone
// short: a take counts only when pitch and length are both right, and a player that
// never gets them right fails all three takes.
TEST(TonePlayer, TheSpeakersGetTheToneAtItsPitch) {
  bool heard_right = false;
  for (int take = 1; take <= 3 && !heard_right; ++take) {
    TempFolder tmp;
    SpeakerRecording recording(tmp / "heard.raw");
    ASSERT_TRUE(recording.wait_until_running());
    ASSERT_TRUE(play_tone(tone_frequency(33), BEEP_DURATION_MS));
    std::size_t loud = 0;
    const double heard = loud_frequency(recording.finish(), &loud);
    const double milliseconds = static_cast<double>(loud) / 48.0;
    heard_right = std::abs(heard - 995.0) <= 995.0 * 0.03 && std::abs(milliseconds - 50.0) <= 10.0;
    if (!heard_right) std::printf("take %d: heard %.1f Hz for %.1f ms\n", take, heard, milliseconds);
  }
  EXPECT_TRUE(heard_right) << "expected 995 Hz for 50 ms";
}

TEST(TonePlayer, OverlappingTonesFromManyThreadsAllPlay) {
  std::vector<std::thread> threads;
  std::vector<int> played(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&played, i] { played[static_cast<std::size_t>(i)] = play_tone(tone_frequency(i * 25), 50); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(played, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace corvanta::updater
