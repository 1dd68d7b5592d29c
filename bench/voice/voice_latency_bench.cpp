// Publish-to-receive delay through the local LiveKit server, and CPU cost.
//
// One process holds two rooms on one voice loop: "speaker" publishes a microphone track
// fed in real time (a 10 ms frame every 10 ms, as the microphone pump does), carrying a
// 60 ms burst every 500 ms and silence between, each burst with a frequency of its own;
// "listener" decodes that track (48 kHz mono, with the client's source queue and frame
// length). The delay of a burst runs from the moment its first frame is handed to the
// source until its first loud sample leaves the listener's stream (the sample's position
// in its frame is taken into account); the burst is known by its frequency, so bursts
// sent, received and lost are counted, and no delay is capped. CPU is the process's user plus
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
#include "client/voice/voice_constants.hpp"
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

// Bursts are told apart by their frequency: IDENTITIES tones STEP_HZ apart, so a late
// burst is never credited to the next one.
constexpr int IDENTITIES = 16;
constexpr double BASE_HZ = 350.0;
constexpr double STEP_HZ = 60.0;
constexpr std::size_t IDENTIFY_SAMPLES = 1440;  // 30 ms after the onset
double frequency_of_identity(int identity) { return BASE_HZ + STEP_HZ * identity; }
int identity_of(double frequency) {
  const double step = (frequency - BASE_HZ) / STEP_HZ;
  const long nearest = std::lround(step);
  if (nearest < 0 || nearest >= IDENTITIES || std::abs(step - static_cast<double>(nearest)) > 0.45) return -1;
  return static_cast<int>(nearest);
}

struct SentBurst {
  int identity;
  Clock::time_point at;
  bool received = false;
};

struct Bench {
  Executor executor;
  std::shared_ptr<AudioSource> source;
  std::shared_ptr<AudioStream> stream;
  boost::asio::steady_timer pacer;
  Clock::time_point next_frame;
  std::size_t frame_index = 0;
  std::vector<SentBurst> sent;
  std::vector<double> delays_ms;
  std::size_t unidentified = 0;
  bool loud = false;
  int quiet_frames = 5;
  bool measuring = false;
  bool sending = true;
  // Measuring starts, and sending ends, where a period begins, so no burst is cut.
  bool start_measuring = false;
  bool stop_sending = false;
  bool stopped = false;
  // The onset being identified: when it came and the samples since.
  Clock::time_point onset_at;
  std::vector<std::int16_t> onset_samples;
  bool identifying = false;

  explicit Bench(const Executor& ex) : executor(ex), pacer(ex) {}

  void pace() {
    if (stopped) return;
    constexpr std::size_t frames_per_period = 50;  // 500 ms
    constexpr std::size_t burst_frames = 6;        // 60 ms
    const std::size_t in_period = frame_index % frames_per_period;
    const int identity = static_cast<int>((frame_index / frames_per_period) % IDENTITIES);
    if (in_period == 0 && start_measuring) measuring = true;
    if (in_period == 0 && stop_sending) sending = false;
    std::vector<std::int16_t> samples(480, 0);
    if (sending && in_period < burst_frames) {
      samples = corvanta::voice::testing::tone(frequency_of_identity(identity), 48000, 480, 0.5, in_period * 480);
    }
    if (sending && in_period == 0 && measuring) sent.push_back({identity, Clock::now()});
    source->capture_frame(AudioFrame::from_samples(std::move(samples), 48000, 1), [](Outcome<Done>) {});
    ++frame_index;
    next_frame += 10ms;
    pacer.expires_at(next_frame);
    pacer.async_wait([this](const boost::system::error_code& error) {
      if (!error) pace();
    });
  }

  // The burst an identified onset belongs to: the latest one sent before it with its
  // identity (so one lost burst is never credited with the next one of the same
  // frequency, 8 s later). Its delay is never capped.
  void credit(int identity, double frequency) {
    SentBurst* match = nullptr;
    for (SentBurst& burst : sent) {
      if (burst.identity == identity && burst.at <= onset_at) match = &burst;
    }
    if (match == nullptr || match->received) {
      if (measuring) ++unidentified;
      if (std::getenv("CORVANTA_BENCH_VERBOSE") != nullptr)
        std::printf("  onset of %.1f Hz matches no burst\n", frequency);
      return;
    }
    match->received = true;
    delays_ms.push_back(std::chrono::duration<double, std::milli>(onset_at - match->at).count());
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
        if (!loud && quiet_frames >= 5) {
          const double lead = static_cast<double>(samples.size() - onset) / 48000.0;
          onset_at = now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lead));
          onset_samples.assign(samples.begin() + static_cast<long>(onset), samples.end());
          identifying = true;
        } else if (identifying) {
          onset_samples.insert(onset_samples.end(), samples.begin(), samples.end());
        }
        loud = true;
        quiet_frames = 0;
      } else if (++quiet_frames >= 5) {
        loud = false;
      }
      if (identifying && onset_samples.size() >= IDENTIFY_SAMPLES) {
        identifying = false;
        onset_samples.resize(IDENTIFY_SAMPLES);
        const double frequency = corvanta::voice::testing::dominant_frequency(onset_samples, 48000);
        credit(identity_of(frequency), frequency);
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
    auto made = AudioStream::create(loop.executor(), *track,
                                    {.capacity_frames = VOICE_REMOTE_STREAM_QUEUE_FRAMES,
                                     .sample_rate = 48000,
                                     .channels = 1,
                                     .frame_ms = VOICE_REMOTE_FRAME_MS});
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
    bench.source = AudioSource::create(loop.executor(), 48000, 1, VOICE_INPUT_QUEUE_MS).value();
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
  loop.run([&] { bench.start_measuring = true; });
  const double cpu_start = cpu_seconds();
  const auto wall_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  // No more bursts; whatever is still on its way may arrive, however late.
  loop.run([&] { bench.stop_sending = true; });
  std::this_thread::sleep_for(3s);
  std::vector<double> delays;
  std::size_t sent = 0;
  std::size_t unidentified = 0;
  loop.run([&] {
    bench.stopped = true;
    bench.pacer.cancel();
    delays = bench.delays_ms;
    sent = bench.sent.size();
    unidentified = bench.unidentified;
  });
  std::printf("bursts sent %zu, received %zu, lost %zu, onsets matching no burst %zu (over %.0f s)\n", sent,
              delays.size(), sent - delays.size(), unidentified, wall);
  if (std::getenv("CORVANTA_BENCH_VERBOSE") != nullptr) {
    for (double d : delays) std::printf("  %.3f ms\n", d);
  }
  std::printf("publish-to-receive delay: median %.1f ms, p10 %.1f ms, p90 %.1f ms, p95 %.1f ms, max %.1f ms\n",
              percentile(delays, 0.5), percentile(delays, 0.1), percentile(delays, 0.9), percentile(delays, 0.95),
              percentile(delays, 1.0));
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
