// How long the window waits for a microphone listing, and what it costs the game's sound:
// the mixer plays a tone on the default output while the devices are listed again and
// again, as the window asks for them: the player asking each time (Alt+O), a list a few
// seconds old serving (a login, the server's options menu), and with a voice stream open.
// What the speakers got is recorded from the default sink's monitor, and the gaps in the
// tone are counted. Run inside ci/with-services:
//   ci/with-services build/bench/voice_device_listing_bench [listings]   (default 10)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/port_audio/port_audio_host.hpp"
#include "client/voice/input_device_listing.hpp"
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

// Lists `count` times as the window does; prints the caller's wait (until request()
// returned), the time until the list was in, and what the listings cost the sound.
void measure(const char* what, corvanta::voice::InputDeviceListing::Need need, int count, Speakers& speakers) {
  auto& mixer = corvanta::audio::Mixer::instance();
  auto& host = corvanta::audio::PortAudioHost::instance();
  auto& listing = corvanta::voice::InputDeviceListing::instance();
  std::vector<double> waits;
  std::vector<double> arrivals;
  const std::uint64_t underruns_before = mixer.underrun_frames();
  const std::uint64_t reopens_before = mixer.card_reopens();
  const std::uint64_t initialisations_before = host.initialisations();
  const std::uint64_t readings_before = listing.readings();
  std::size_t devices = 0;
  std::size_t off_the_card = 0;
  const std::size_t heard_before = speakers.heard();
  for (int i = 0; i < count; ++i) {
    std::promise<std::size_t> arrived;
    auto listed = arrived.get_future();
    const auto start = Clock::now();
    listing.request(need,
                    [&arrived](const std::vector<corvanta::voice::InputDevice>& d) { arrived.set_value(d.size()); });
    waits.push_back(Millis(Clock::now() - start).count());
    while (listed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (mixer.device() != corvanta::audio::OutputConfig::Device::automatic) ++off_the_card;
    }
    arrivals.push_back(Millis(Clock::now() - start).count());
    devices = listed.get();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a player's pace
  }
  std::printf("%s: %d listings of %zu input devices, %llu read, PortAudio started %llu times\n", what, count, devices,
              static_cast<unsigned long long>(listing.readings() - readings_before),
              static_cast<unsigned long long>(host.initialisations() - initialisations_before));
  std::printf("  caller's wait      median %.2f ms, p95 %.2f ms, max %.2f ms\n", percentile(waits, 0.5),
              percentile(waits, 0.95), percentile(waits, 1.0));
  std::printf("  list in            median %.1f ms, p95 %.1f ms, max %.1f ms after the request\n",
              percentile(arrivals, 0.5), percentile(arrivals, 0.95), percentile(arrivals, 1.0));
  std::printf("  mixer              %zu looks off the card, %llu reopenings, %.1f ms of underruns\n", off_the_card,
              static_cast<unsigned long long>(mixer.card_reopens() - reopens_before),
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

  using Need = corvanta::voice::InputDeviceListing::Need;
  measure("the player asks each time", Need::read_now, count, speakers);
  measure("a recent list serves", Need::recent_enough, count, speakers);
  {
    corvanta::voice::PortAudioLibrary library;
    auto voice_output = corvanta::voice::open_voice_stream(std::nullopt, 0, 2, &silence, nullptr);
    measure("the player asks, a voice stream open", Need::read_now, count, speakers);
  }
  tone->stop();
  mixer.shutdown();
  return 0;
}
