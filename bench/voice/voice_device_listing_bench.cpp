// How long the window waits for a microphone listing, and what it costs the game's sound:
// the mixer plays a tone on the default output while the devices are listed again and
// again, first read afresh (the card let go of and reopened each time), then with a voice
// stream open (the list kept). What the speakers got is recorded from the default sink's
// monitor, and the gaps in the tone are counted. Run inside ci/with-services:
//   ci/with-services build/bench/voice_device_listing_bench [listings]   (default 10)
#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/port_audio/port_audio_host.hpp"
#include "client/voice/input_devices.hpp"
#include "client/voice/port_audio.hpp"
#include "sound_bytes.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

int silence(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
            void*) {
  std::memset(output, 0, frames * 2 * sizeof(std::int16_t));
  return paContinue;
}

// The default sink's monitor, recorded on a thread of its own as the loudness of each
// 10 ms window.
class Speakers {
 public:
  Speakers()
      : pipe_(popen("exec parec -d @DEFAULT_MONITOR@ --format=float32le --rate=48000 --channels=2 --raw "
                    "--latency-msec=20 2>/dev/null",
                    "r")),
        reader_([this] { read(); }) {}
  ~Speakers() {
    stop_ = true;
    reader_.join();
    if (pipe_ != nullptr) pclose(pipe_);
  }
  // Windows heard so far.
  std::size_t heard() {
    std::lock_guard lock(mutex_);
    return loud_.size();
  }
  // From window `from` on, after the first loud one: the quiet windows in all and the
  // longest quiet run, in milliseconds.
  std::pair<double, double> quiet_since(std::size_t from) {
    std::lock_guard lock(mutex_);
    std::size_t quiet = 0;
    std::size_t run = 0;
    std::size_t longest = 0;
    bool started = false;
    for (std::size_t i = from; i < loud_.size(); ++i) {
      started = started || loud_[i];
      if (!started) continue;
      run = loud_[i] ? 0 : run + 1;
      quiet += loud_[i] ? 0 : 1;
      longest = std::max(longest, run);
    }
    return {static_cast<double>(quiet) * 10.0, static_cast<double>(longest) * 10.0};
  }

 private:
  void read() {
    std::vector<float> window(480 * 2);
    while (!stop_ && pipe_ != nullptr &&
           std::fread(window.data(), sizeof(float), window.size(), pipe_) == window.size()) {
      double sum = 0;
      for (float v : window) sum += static_cast<double>(v) * v;
      std::lock_guard lock(mutex_);
      loud_.push_back(std::sqrt(sum / static_cast<double>(window.size())) > 0.05);
    }
  }

  FILE* pipe_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<bool> loud_;
  std::thread reader_;
};

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// Lists `count` times; prints the caller's wait, the time until the mixer played on the
// card again, and the underruns the listings caused.
void measure(const char* what, int count, Speakers& speakers) {
  auto& mixer = corvanta::audio::Mixer::instance();
  auto& host = corvanta::audio::PortAudioHost::instance();
  std::vector<double> waits;
  std::vector<double> back_on_card;
  const std::uint64_t underruns_before = mixer.underrun_frames();
  const std::uint64_t initialisations_before = host.initialisations();
  std::size_t devices = 0;
  const std::size_t heard_before = speakers.heard();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    devices = corvanta::voice::list_audio_input_devices().size();
    waits.push_back(Millis(Clock::now() - start).count());
    while (mixer.device() != corvanta::audio::OutputConfig::Device::automatic &&
           Clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    back_on_card.push_back(Millis(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a player's pace, and time for reopenings
  }
  std::printf("%s: %d listings of %zu input devices, PortAudio started %llu times\n", what, count, devices,
              static_cast<unsigned long long>(host.initialisations() - initialisations_before));
  std::printf("  caller's wait      median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(waits, 0.5),
              percentile(waits, 0.95), percentile(waits, 1.0));
  std::printf("  mixer on the card  median %.1f ms, p95 %.1f ms, max %.1f ms after the listing began\n",
              percentile(back_on_card, 0.5), percentile(back_on_card, 0.95), percentile(back_on_card, 1.0));
  std::printf("  underruns          %.1f ms of silence in all\n",
              static_cast<double>(mixer.underrun_frames() - underruns_before) / 48.0);
  const auto [quiet, longest] = speakers.quiet_since(heard_before);
  std::printf("  heard              %.0f ms of the tone missing in all, longest gap %.0f ms\n", quiet, longest);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  auto& mixer = corvanta::audio::Mixer::instance();
  if (!mixer.initialise(corvanta::audio::OutputConfig{}).ok() ||
      mixer.device() != corvanta::audio::OutputConfig::Device::automatic) {
    std::fprintf(stderr, "no sound device: run inside ci/with-services\n");
    return 1;
  }
  namespace sounds = corvanta::audio::testing;
  auto tone = mixer.create_stream(sounds::wav_bytes(sounds::sine(440, 1.0, 48000, 1, 0.3f)));
  tone->set_loop(true);
  tone->play();
  Speakers speakers;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  measure("read afresh", count, speakers);
  {
    corvanta::voice::PortAudioLibrary library;
    auto voice_output = corvanta::voice::open_voice_stream(std::nullopt, 0, 2, &silence, nullptr);
    measure("kept, a voice stream open", count, speakers);
  }
  tone->stop();
  mixer.shutdown();
  return 0;
}
