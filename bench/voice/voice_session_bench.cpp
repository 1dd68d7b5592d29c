// Mouth-to-ear delay and CPU of two voice sessions through the local LiveKit server and
// the real sound path: PulseAudio plays tone bursts into the "mic" sink, one session
// captures them from the default input (mic.monitor), processes and publishes them, the
// other receives them and plays them to the default output ("out"). Both monitors are
// recorded from the same moment; the delay of a burst is the distance between its
// onset in the two recordings (about +-5 ms: the two recorders start a moment apart).
// Every burst has its own frequency, so each one heard is matched with the one said;
// bursts sent, received and lost are counted and no delay is capped. Both directions
// are measured in turn (A's microphone, then B's), and the audio standing in each
// buffer of both sessions is printed once a second.
// For each direction it also counts what a listener hears as broken: the times the
// playout ran short (a gap), what the core filled in for packets lost or late, and
// dropouts heard inside the bursts; with --minutes it gives the delay minute by minute
// and its drift over the call.
// CPU is the process's user plus system time over the span, against wall time, and the
// same for the sound server.
//   ci/with-services build/bench/voice_session_bench [bursts] [--minutes M] [--one-way]
//                                                    [--no-echo-cancellation]
// bursts: per direction (default 10); --minutes M: one burst a second for M minutes
// instead; --one-way: only A to B; --no-echo-cancellation: as for a player with
// headphones. bench/voice/network_bench.sh runs it over a
// jittery, lossy link.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/voice/burst_timing.hpp"
#include "client/voice/voice_manager.hpp"
#include "tests/voice/voice_test_support.hpp"

using namespace corvanta::voice;
using namespace corvanta::voice::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

pid_t spawn(std::vector<std::string> argv, const std::string& stdout_path = "") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!stdout_path.empty()) dup2(::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  VoiceCallbacks callbacks() {
    return {[this](const std::string& key, bool) { add(key); }, [](const std::string&) {}, [](bool) {},
            [](const std::string&) {}};
  }
  void add(const std::string& key) {
    std::lock_guard lock(mutex);
    seen.push_back(key);
    changed.notify_all();
  }
  bool wait(const std::string& key) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return std::find(seen.begin(), seen.end(), key) != seen.end(); });
  }
};

// Prints once a second how much audio stands in each buffer of both sessions.

// User plus system CPU seconds of another process so far, or nothing.
std::optional<double> process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(in, line)) return std::nullopt;
  const auto end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  // After the name: state is field 3 of the whole line; utime and stime are 14 and 15.
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of each thread of this process so far, by thread name.
std::map<std::string, double> thread_cpu_seconds() {
  std::map<std::string, double> by_name;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Numbered workers of one kind count together.
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) != 0 || name.back() == '-' ||
                             name.back() == '_' || name.back() == '#')) {
      name.pop_back();
    }
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto end_of_name = line.rfind(')');
    if (end_of_name == std::string::npos) continue;
    std::istringstream fields(line.substr(end_of_name + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
      if (number == 14 || number == 15) ticks += std::stoull(field);
    }
    by_name[name.empty() ? "(unnamed)" : name] +=
        static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return by_name;
}

// The session's PulseAudio daemon.
pid_t sound_server_pid() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return 0;
  std::ifstream in(fs::path(runtime) / "pulse" / "pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Prints now and then how much audio stands in each buffer of both sessions (every
// second with CORVANTA_BENCH_VERBOSE, else every 5 s).
class LevelLog {
 public:
  LevelLog(const VoiceManager& a, const VoiceManager& b) : thread_([this, &a, &b] { run(a, b); }) {}
  ~LevelLog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  static std::string describe(const char* who, const std::optional<VoiceManager::Levels>& levels) {
    if (!levels) return std::string(who) + ": no answer";
    char line[640];
    std::string voices;
    for (std::size_t i = 0; i < levels->voice_buffers_ms.size(); ++i) {
      char one[200];
      std::snprintf(one, sizeof one, " %.0f (trimmed %.0f, starved %.0f in %zu gaps), jitter buffer %.0f (target %.0f)",
                    levels->voice_buffers_ms[i], levels->voice_trimmed_ms[i], levels->voice_starved_ms[i],
                    levels->voice_gaps[i], levels->voice_jitter_buffer_ms[i], levels->voice_jitter_target_ms[i]);
      voices += one;
    }
    if (levels->microphone) {
      std::snprintf(line, sizeof line,
                    "%s: input device %.0f, capture ring %.0f, dropped %llu frames, source queue %.0f; playout%s, "
                    "output device %.0f",
                    who, levels->input_device_ms, levels->capture_ring_ms,
                    static_cast<unsigned long long>(levels->capture_dropped), levels->source_queue_ms, voices.c_str(),
                    levels->output_device_ms);
    } else {
      std::snprintf(line, sizeof line, "%s: microphone off; playout%s, output device %.0f", who, voices.c_str(),
                    levels->output_device_ms);
    }
    return line;
  }
  void run(const VoiceManager& a, const VoiceManager& b) {
    const bool verbose = std::getenv("CORVANTA_BENCH_VERBOSE") != nullptr;
    std::unique_lock lock(mutex_);
    for (int second = 1; !changed_.wait_for(lock, 1s, [this] { return stop_; }); ++second) {
      lock.unlock();
      // Asked every second: the core's receive figures are refreshed by the asking.
      const auto a_levels = a.levels();
      const auto b_levels = b.levels();
      if (verbose || second % 5 == 0) {
        const std::string line = describe("A", a_levels) + " | " + describe("B", b_levels);
        std::printf("  levels (ms): %s\n", line.c_str());
        std::fflush(stdout);
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

// What a listener's voices add up to (a leg has one remote voice).
struct ListenerTotals {
  std::size_t gaps = 0;
  double starved_ms = 0.0;
  std::uint64_t packets_received = 0;
  std::int64_t packets_lost = 0;
  std::uint64_t concealment_events = 0;
  double concealed_ms = 0.0;
  double silent_concealed_ms = 0.0;
};

ListenerTotals totals_of(const std::optional<VoiceManager::Levels>& levels) {
  ListenerTotals totals;
  if (!levels) return totals;
  for (std::size_t i = 0; i < levels->voice_gaps.size(); ++i) {
    totals.gaps += levels->voice_gaps[i];
    totals.starved_ms += levels->voice_starved_ms[i];
    totals.packets_received += levels->voice_packets_received[i];
    totals.packets_lost += levels->voice_packets_lost[i];
    totals.concealment_events += levels->voice_concealment_events[i];
    totals.concealed_ms += levels->voice_concealed_ms[i];
    totals.silent_concealed_ms += levels->voice_silent_concealed_ms[i];
  }
  return totals;
}

ListenerTotals operator-(const ListenerTotals& after, const ListenerTotals& before) {
  return {after.gaps - before.gaps,
          after.starved_ms - before.starved_ms,
          after.packets_received - before.packets_received,
          after.packets_lost - before.packets_lost,
          after.concealment_events - before.concealment_events,
          after.concealed_ms - before.concealed_ms,
          after.silent_concealed_ms - before.silent_concealed_ms};
}

struct Leg {
  Direction heard;
  double seconds = 0.0;
  double cpu_percent = 0.0;            // both sessions
  double sound_server_percent = -1.0;  // the PulseAudio daemon, when found
  ListenerTotals listener;
  // Each kind of thread's share of a core over the leg, the largest first.
  std::vector<std::pair<std::string, double>> threads;
};

// Plays the mark into both sinks, then `bursts` bursts (one a second) into the
// microphone, and records both monitors. `listener` is asked for its totals before and
// after.
Leg measure(const fs::path& dir, int bursts, const char* name, const VoiceManager& listener) {
  write_wav(dir / "bursts.wav", burst_signal(bursts));
  write_wav(dir / "sync.wav", mark_signal());
  const std::string mouth_file = (dir / (std::string(name) + "-mouth.raw")).string();
  const std::string ear_file = (dir / (std::string(name) + "-ear.raw")).string();
  const pid_t mouth = spawn(
      {"parec", "-d", "mic.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=5"}, mouth_file);
  const pid_t ear = spawn(
      {"parec", "-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=5"}, ear_file);
  std::this_thread::sleep_for(500ms);
  waitpid(spawn({"paplay", "-d", "bench_both", (dir / "sync.wav").string()}), nullptr, 0);
  std::this_thread::sleep_for(1500ms);  // the mark's way through the voice path passes
  Leg leg;
  const ListenerTotals before = totals_of(listener.levels());
  const pid_t sound_server = sound_server_pid();
  const auto server_before = process_cpu_seconds(sound_server);
  const auto threads_before = thread_cpu_seconds();
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  const pid_t player = spawn({"paplay", "-d", "mic", (dir / "bursts.wav").string()});
  waitpid(player, nullptr, 0);
  std::this_thread::sleep_for(1s);
  const double cpu = cpu_seconds() - cpu_before;
  const auto threads_after = thread_cpu_seconds();
  const auto server_after = process_cpu_seconds(sound_server);
  leg.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  leg.cpu_percent = 100.0 * cpu / leg.seconds;
  if (server_before && server_after) leg.sound_server_percent = 100.0 * (*server_after - *server_before) / leg.seconds;
  leg.listener = totals_of(listener.levels()) - before;
  for (const auto& [thread, seconds] : threads_after) {
    const auto was = threads_before.find(thread);
    const double used = seconds - (was == threads_before.end() ? 0.0 : was->second);
    if (used > 0.0) leg.threads.emplace_back(thread, 100.0 * used / leg.seconds);
  }
  std::sort(leg.threads.begin(), leg.threads.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  stop(mouth);
  stop(ear);
  auto said = bursts_in(read_mono(mouth_file));
  auto heard = bursts_in(read_mono(ear_file));
  const auto mouth_sync = take_mark(said);
  const auto ear_sync = take_mark(heard);
  if (!mouth_sync || !ear_sync) {
    std::printf("%s: the mark was not found in both recordings; the figures are not aligned\n", name);
  } else {
    for (Burst& b : heard) b.at += *mouth_sync - *ear_sync;
  }
  if (std::getenv("CORVANTA_BENCH_VERBOSE") != nullptr) {
    for (const auto& b : said) std::printf("  said %d at %.3f s\n", b.identity, static_cast<double>(b.at) / 48000);
    for (const auto& b : heard) {
      std::printf("  heard %d at %.3f s, %d dropouts\n", b.identity, static_cast<double>(b.at) / 48000, b.dropouts);
    }
  }
  leg.heard = match(said, heard);
  return leg;
}

// The delay's median minute by minute, and its drift: the last minute's median against
// the first's, and the least-squares slope over every burst.
void report_drift(const char* direction, const Direction& d) {
  if (d.said_at_s.empty()) return;
  const double start = d.said_at_s.front();
  const auto minutes = static_cast<int>((d.said_at_s.back() - start) / 60.0) + 1;
  if (minutes < 2) return;
  std::vector<double> medians;
  std::string line;
  for (int minute = 0; minute < minutes; ++minute) {
    std::vector<double> in_minute;
    for (std::size_t i = 0; i < d.delays_ms.size(); ++i) {
      if (static_cast<int>((d.said_at_s[i] - start) / 60.0) == minute) in_minute.push_back(d.delays_ms[i]);
    }
    if (in_minute.size() < 10) continue;  // a last minute with only a few bursts says little
    medians.push_back(percentile(in_minute, 0.5));
    char one[48];
    std::snprintf(one, sizeof one, "%s%d: %.0f", line.empty() ? "" : ", ", minute + 1, medians.back());
    line += one;
  }
  double mean_t = 0.0;
  double mean_d = 0.0;
  for (std::size_t i = 0; i < d.delays_ms.size(); ++i) {
    mean_t += d.said_at_s[i] / 60.0;
    mean_d += d.delays_ms[i];
  }
  mean_t /= static_cast<double>(d.delays_ms.size());
  mean_d /= static_cast<double>(d.delays_ms.size());
  double covariance = 0.0;
  double variance = 0.0;
  for (std::size_t i = 0; i < d.delays_ms.size(); ++i) {
    covariance += (d.said_at_s[i] / 60.0 - mean_t) * (d.delays_ms[i] - mean_d);
    variance += (d.said_at_s[i] / 60.0 - mean_t) * (d.said_at_s[i] / 60.0 - mean_t);
  }
  std::printf("%s: median by minute (ms) %s\n", direction, line.c_str());
  if (medians.size() >= 2) {
    std::printf("%s: drift: last minute's median %+.0f ms against the first's; slope %+.2f ms per minute\n", direction,
                medians.back() - medians.front(), variance > 0.0 ? covariance / variance : 0.0);
  }
}

void report(const char* direction, const Leg& leg, int bursts) {
  const Direction& d = leg.heard;
  std::printf(
      "%s: bursts played %d, sent %zu, received %zu, lost %zu (of which %zu have an onset in their second "
      "that no burst claimed: heard, the tone misread), unmatched onsets heard %zu\n",
      direction, bursts, d.sent, d.received, d.sent - d.received, d.unread, d.unknown);
  if (!d.delays_ms.empty()) {
    std::printf("%s: mouth-to-ear median %.0f ms, p95 %.0f ms, min %.0f ms, max %.0f ms\n", direction,
                percentile(d.delays_ms, 0.5), percentile(d.delays_ms, 0.95), percentile(d.delays_ms, 0.0),
                percentile(d.delays_ms, 1.0));
  }
  const double minutes = leg.seconds / 60.0;
  const ListenerTotals& l = leg.listener;
  const double lost_share =
      l.packets_received + static_cast<std::uint64_t>(std::max<std::int64_t>(0, l.packets_lost)) > 0
          ? 100.0 * static_cast<double>(l.packets_lost) /
                static_cast<double>(l.packets_received +
                                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, l.packets_lost)))
          : 0.0;
  std::printf(
      "%s: gaps in playout %zu (%.1f per minute, %.0f ms short in all); the core filled in %llu stretches "
      "(%.1f per minute; %.0f ms with sound, %.0f ms with silence) for %lld of %llu packets lost (%.1f %%)\n",
      direction, l.gaps, static_cast<double>(l.gaps) / minutes, l.starved_ms,
      static_cast<unsigned long long>(l.concealment_events), static_cast<double>(l.concealment_events) / minutes,
      l.concealed_ms, l.silent_concealed_ms, static_cast<long long>(l.packets_lost),
      static_cast<unsigned long long>(l.packets_received +
                                      static_cast<std::uint64_t>(std::max<std::int64_t>(0, l.packets_lost))),
      lost_share);
  std::printf("%s: dropouts heard in the bursts' steady 40 ms: %d in %zu bursts\n", direction, d.dropouts, d.received);
  report_drift(direction, d);
  std::printf("%s: CPU of both sessions (one microphone with processing, one remote voice played): %.1f %% of one core",
              direction, leg.cpu_percent);
  if (leg.sound_server_percent >= 0.0) std::printf("; the sound server %.1f %%", leg.sound_server_percent);
  std::printf("\n%s: CPU by thread (%% of one core):", direction);
  for (const auto& [name, percent] : leg.threads) {
    if (percent >= 0.05) std::printf(" %s %.1f;", name.c_str(), percent);
  }
  std::printf("\n");
}

bool switch_microphone(VoiceManager& manager, Waiter& reports, bool on) {
  manager.set_microphone_enabled(on);
  return reports.wait(on ? "voice-chat-mic-on" : "voice-chat-mic-off");
}

struct Options {
  int bursts = 10;
  bool one_way = false;
  bool echo_cancellation = true;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--minutes" && i + 1 < argc) {
      options.bursts = std::max(1, static_cast<int>(std::atof(argv[++i]) * 60.0));
    } else if (arg == "--one-way") {
      options.one_way = true;
    } else if (arg == "--no-echo-cancellation") {
      options.echo_cancellation = false;
    } else {
      options.bursts = std::max(1, std::atoi(argv[i]));
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const int bursts = options.bursts;
  const std::string url = corvanta::voice::testing::livekit_url();
  if (url.empty() || !VoiceManager::supported()) {
    std::fprintf(stderr, "run inside ci/with-services with the LiveKit core available\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("voice-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string room = "bench-" + std::to_string(getpid());

  Waiter a_reports;
  Waiter b_reports;
  VoiceManager b(b_reports.callbacks());
  VoiceManager a(a_reports.callbacks());
  a.set_echo_cancellation(options.echo_cancellation);
  b.set_echo_cancellation(options.echo_cancellation);
  b.join(corvanta::Json{{"url", url}, {"token", corvanta::voice::testing::dev_token("b", room)}});
  a.join(corvanta::Json{{"url", url}, {"token", corvanta::voice::testing::dev_token("a", room)}});
  if (!a_reports.wait("voice-chat-listen-only") || !b_reports.wait("voice-chat-listen-only")) {
    std::fprintf(stderr, "the sessions did not connect\n");
    return 1;
  }
  int status = 0;
  // A sink that plays into both "mic" and "out" at once, for the mark.
  FILE* loaded = popen("pactl load-module module-combine-sink sink_name=bench_both slaves=mic,out", "r");
  char module[32] = "";
  if (loaded == nullptr || std::fgets(module, sizeof module, loaded) == nullptr) {
    std::fprintf(stderr, "cannot make the combined sink\n");
  }
  if (loaded != nullptr) pclose(loaded);
  LevelLog levels(a, b);
  struct Talk {
    const char* name;
    VoiceManager& talker;
    Waiter& reports;
    const VoiceManager& listener;
  };
  std::vector<Talk> talks{{"A to B", a, a_reports, b}};
  if (!options.one_way) talks.push_back({"B to A", b, b_reports, a});
  for (const Talk& talk : talks) {
    if (!switch_microphone(talk.talker, talk.reports, true)) {
      std::fprintf(stderr, "%s: the microphone did not come on\n", talk.name);
      return 1;
    }
    std::this_thread::sleep_for(1s);
    const Leg leg = measure(dir, bursts, talk.name[0] == 'A' ? "ab" : "ba", talk.listener);
    report(talk.name, leg, bursts);
    if (leg.heard.received == 0) status = 1;
    switch_microphone(talk.talker, talk.reports, false);
  }
  a.shutdown();
  b.shutdown();
  if (module[0] != '\0') {
    module[std::strcspn(module, "\n")] = '\0';
    waitpid(spawn({"pactl", "unload-module", module}), nullptr, 0);
  }
  if (std::getenv("CORVANTA_BENCH_KEEP") != nullptr) {
    std::printf("recordings kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return status;
}
