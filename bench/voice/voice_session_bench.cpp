// Mouth-to-ear delay and CPU of two voice sessions through the local LiveKit server and
// the real sound path: PulseAudio plays tone bursts into the "mic" sink, one session
// captures them from the default input (mic.monitor), processes and publishes them, the
// other receives them and plays them to the default output ("out"). Both monitors are
// recorded from the same moment; the delay of a burst is the distance between its
// onset in the two recordings (about +-5 ms: the two recorders start a moment apart).
// CPU is the process's user plus system time over the span, against wall time.
//   ci/with-services build/bench/voice_session_bench [bursts]   (default 10)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/voice/voice_manager.hpp"
#include "tests/voice/voice_test_support.hpp"

using namespace corvanta::voice;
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

void write_wav(const fs::path& path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

std::vector<std::int16_t> read_mono(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
  return samples;
}

// Sample positions where a 2 ms window first gets loud after at least 300 ms of quiet.
std::vector<std::size_t> onsets(const std::vector<std::int16_t>& samples) {
  std::vector<std::size_t> found;
  constexpr std::size_t window = 96;
  std::size_t quiet = 0;
  for (std::size_t start = 0; start + window <= samples.size(); start += window) {
    const double level = corvanta::voice::testing::rms({samples.begin() + static_cast<long>(start),
                                                        samples.begin() + static_cast<long>(start + window)});
    if (level > 1000) {
      if (quiet >= 14400) found.push_back(start);
      quiet = 0;
    } else {
      quiet += window;
    }
  }
  return found;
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

}  // namespace

int main(int argc, char** argv) {
  const int bursts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string url = corvanta::voice::testing::livekit_url();
  if (url.empty() || !VoiceManager::supported()) {
    std::fprintf(stderr, "run inside ci/with-services with the LiveKit core available\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("voice-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string room = "bench-" + std::to_string(getpid());

  Waiter talker_reports;
  Waiter listener_reports;
  VoiceManager listener(listener_reports.callbacks());
  VoiceManager talker(talker_reports.callbacks());
  listener.join(corvanta::Json{{"url", url}, {"token", corvanta::voice::testing::dev_token("listener", room)}});
  talker.join(corvanta::Json{{"url", url}, {"token", corvanta::voice::testing::dev_token("talker", room)}});
  if (!listener_reports.wait("voice-chat-listen-only") || !talker_reports.wait("voice-chat-listen-only")) {
    std::fprintf(stderr, "the sessions did not connect\n");
    return 1;
  }
  talker.set_microphone_enabled(true);
  if (!talker_reports.wait("voice-chat-mic-on")) {
    std::fprintf(stderr, "the microphone did not come on\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);

  // Bursts of 100 ms, one a second.
  std::vector<std::int16_t> signal(static_cast<std::size_t>(48000) * static_cast<std::size_t>(bursts + 1));
  for (int b = 0; b < bursts; ++b) {
    auto burst = corvanta::voice::testing::tone(440.0, 48000, 4800, 0.4);
    std::copy(burst.begin(), burst.end(), signal.begin() + static_cast<long>(48000) * (b + 1) - 24000);
  }
  write_wav(dir / "bursts.wav", signal);
  const pid_t mouth = spawn({"parec", "-d", "mic.monitor", "--format=s16le", "--rate=48000", "--channels=1",
                             "--latency-msec=5"},
                            (dir / "mouth.raw").string());
  const pid_t ear = spawn({"parec", "-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=1",
                           "--latency-msec=5"},
                          (dir / "ear.raw").string());
  std::this_thread::sleep_for(300ms);
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  const pid_t player = spawn({"paplay", "-d", "mic", (dir / "bursts.wav").string()});
  waitpid(player, nullptr, 0);
  std::this_thread::sleep_for(1s);
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  stop(mouth);
  stop(ear);

  const auto said = onsets(read_mono(dir / "mouth.raw"));
  const auto heard = onsets(read_mono(dir / "ear.raw"));
  std::vector<double> delays;
  for (auto at : said) {
    auto next = std::lower_bound(heard.begin(), heard.end(), at);
    if (next != heard.end() && *next - at < 48000) delays.push_back(static_cast<double>(*next - at) / 48.0);
  }
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) {
    std::printf("no burst came through (%zu said, %zu heard)\n", said.size(), heard.size());
    for (auto at : said) std::printf("said at %.3f s\n", static_cast<double>(at) / 48000);
    for (auto at : heard) std::printf("heard at %.3f s\n", static_cast<double>(at) / 48000);
  } else {
    std::printf("mouth-to-ear over %zu of %d bursts: median %.0f ms, min %.0f ms, max %.0f ms\n", delays.size(), bursts,
                delays[delays.size() / 2], delays.front(), delays.back());
  }
  std::printf("CPU of both sessions (one microphone with processing, one remote voice played): %.1f %% of one core\n",
              100.0 * cpu / wall);
  talker.shutdown();
  listener.shutdown();
  fs::remove_all(dir);
  return delays.empty() ? 1 : 0;
}
