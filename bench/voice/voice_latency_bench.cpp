// Publish-to-receive delay through the local LiveKit server, and CPU cost.
//
// One process holds two rooms on one voice loop: "speaker" publishes a microphone track
// fed in real time (a 10 ms frame every 10 ms, as the microphone pump does), carrying a
// 60 ms burst of 440 Hz every 500 ms and silence between; "listener" decodes that track
// (48 kHz mono, 20 ms frames). The delay of a burst runs from the moment its first frame
// is handed to the source until its first loud sample leaves the listener's stream (the
// sample's position in its frame is taken into account). CPU is the process's user plus
// system time over the measured span, against wall time.
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "tests/voice/voice_test_support.hpp"

using namespace corvanta::voice;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct Bench {
  Executor executor;
  std::shared_ptr<AudioSource> source;
  std::shared_ptr<AudioStream> stream;
  boost::asio::steady_timer pacer;
  Clock::time_point next_frame;
  std::size_t frame_index = 0;
  std::deque<Clock::time_point> burst_starts;
  std::vector<double> delays_ms;
  bool loud = false;
  int quiet_frames = 0;
  bool measuring = false;
  bool stopped = false;

  explicit Bench(const Executor& ex) : executor(ex), pacer(ex) {}

  void pace() {
    if (stopped) return;
    constexpr std::size_t frames_per_period = 50;  // 500 ms
    constexpr std::size_t burst_frames = 6;        // 60 ms
    const std::size_t in_period = frame_index % frames_per_period;
    std::vector<std::int16_t> samples(480, 0);
    if (in_period < burst_frames) samples = corvanta::voice::testing::tone(440.0, 48000, 480, 0.5, in_period * 480);
    if (in_period == 0 && measuring) burst_starts.push_back(Clock::now());
    source->capture_frame(AudioFrame::from_samples(std::move(samples), 48000, 1), [](Outcome<Done>) {});
    ++frame_index;
    next_frame += 10ms;
    pacer.expires_at(next_frame);
    pacer.async_wait([this](const boost::system::error_code& error) {
      if (!error) pace();
    });
  }

  void listen() {
    stream->next([this](StreamItem item) {
      if (!item || stopped) return;
      const auto now = Clock::now();
      const auto& samples = item->samples();
      std::size_t onset = samples.size();
      for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 4000) {
          onset = i;
          break;
        }
      }
      if (onset < samples.size()) {
        if (!loud && !burst_starts.empty()) {
          const double lead = static_cast<double>(samples.size() - onset) / 48000.0;
          const double delay = std::chrono::duration<double>(now - burst_starts.back()).count() - lead;
          if (delay > 0 && delay < 0.5) delays_ms.push_back(delay * 1000.0);
        }
        loud = true;
        quiet_frames = 0;
      } else if (++quiet_frames >= 5) {
        loud = false;
      }
      listen();
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string url = corvanta::voice::testing::livekit_url();
  if (url.empty() || !Room::supported()) {
    std::fprintf(stderr, "needs the LiveKit core and CORVANTA_LIVEKIT_URL (run inside ci/with-services)\n");
    return 2;
  }
  corvanta::voice::testing::VoiceLoop loop;
  auto speaker = Room::create(loop.executor());
  auto listener = Room::create(loop.executor());
  Bench bench(loop.executor());
  std::promise<void> subscribed;
  Room::Handlers handlers;
  handlers.track_subscribed = [&](std::shared_ptr<RemoteTrack> track, auto, auto) {
    if (track->kind != TrackKind::audio || bench.stream) return;
    auto made = AudioStream::create(loop.executor(), *track, {.capacity_frames = 15, .sample_rate = 48000, .channels = 1, .frame_ms = 20});
    if (!made) return;
    bench.stream = made.value();
    bench.listen();
    subscribed.set_value();
  };
  listener->set_handlers(handlers);
  const std::string room = "bench-" + std::to_string(::getpid());
  auto join = [&](const std::shared_ptr<Room>& r, const std::string& who) {
    auto done = loop.await<Outcome<Done>>([&](auto finish) {
      r->connect(url, corvanta::voice::testing::dev_token(who, room), [finish](Outcome<Done> o) { finish(o); });
    });
    return done && done->ok();
  };
  if (!join(listener, "listener") || !join(speaker, "speaker")) {
    std::fprintf(stderr, "could not join the room\n");
    return 1;
  }
  std::optional<LocalAudioTrack> track;
  loop.run([&] {
    bench.source = AudioSource::create(loop.executor(), 48000, 1, 200).value();
    track.emplace(std::move(LocalAudioTrack::create("microphone", *bench.source).value()));
  });
  auto published = loop.await<bool>([&](auto finish) {
    speaker->local_participant()->publish_track(*track, proto::SOURCE_MICROPHONE,
                                                [finish](auto result) { finish(result.ok()); });
  });
  if (!published || !*published || subscribed.get_future().wait_for(20s) != std::future_status::ready) {
    std::fprintf(stderr, "the track did not arrive\n");
    return 1;
  }
  loop.run([&] {
    bench.next_frame = Clock::now();
    bench.pace();
  });
  std::this_thread::sleep_for(3s);  // warm-up: jitter buffer and encoder settle
  loop.run([&] { bench.measuring = true; });
  const double cpu_start = cpu_seconds();
  const auto wall_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  std::vector<double> delays;
  loop.run([&] {
    bench.stopped = true;
    bench.pacer.cancel();
    delays = bench.delays_ms;
  });
  std::printf("bursts measured: %zu over %.0f s\n", delays.size(), wall);
  if (std::getenv("CORVANTA_BENCH_VERBOSE") != nullptr) {
    for (double d : delays) std::printf("  %.3f ms\n", d);
  }
  std::printf("publish-to-receive delay: median %.1f ms, p10 %.1f ms, p90 %.1f ms, max %.1f ms\n",
              percentile(delays, 0.5), percentile(delays, 0.1), percentile(delays, 0.9), percentile(delays, 1.0));
  std::printf("CPU, one published + one received stream (both rooms in this process): %.1f %% of one core\n",
              100.0 * cpu / wall);
  loop.run([&] {
    bench.stream->close();
    bench.source->close();
  });
  loop.await<bool>([&](auto finish) { speaker->disconnect(5s, [finish](Outcome<Done>) { finish(true); }); });
  loop.await<bool>([&](auto finish) { listener->disconnect(5s, [finish](Outcome<Done>) { finish(true); }); });
  return delays.empty() ? 1 : 0;
}
