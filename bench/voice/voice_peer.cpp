// One voice session as its own process, for benchmarks that put each client on a sound
// server of its own (bench/voice/side_by_side.py): joins a room of the local LiveKit
// server and takes commands on standard input, one a line:
//   mic on | mic off | quit
// It answers each with a line: "joined", "mic on", "mic off", or "failed: ...".
//   voice_peer URL IDENTITY ROOM [--no-echo-cancellation]
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "client/voice/voice_manager.hpp"
#include "tests/voice/voice_test_support.hpp"

using namespace corvanta::voice;
using namespace std::chrono_literals;

namespace {

class Reports {
 public:
  VoiceCallbacks callbacks() {
    return {[this](const std::string& key, bool) { add(key); }, [](const std::string&) {}, [](bool) {},
            [](const std::string&) {}};
  }
  // Waits for one of `keys` (seen since the last wait); the key, or empty after 30 s.
  std::string wait(const std::vector<std::string>& keys) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, 30s, [&] {
      for (std::size_t i = next_; i < seen_.size(); ++i) {
        for (const auto& key : keys) {
          if (seen_[i] == key) {
            found = key;
            next_ = i + 1;
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }

 private:
  void add(const std::string& key) {
    std::lock_guard lock(mutex_);
    seen_.push_back(key);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  std::size_t next_ = 0;
};

void answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool echo_cancellation = !(argc == 5 && std::string(argv[4]) == "--no-echo-cancellation");
  if (argc != 4 && echo_cancellation) {
    std::fprintf(stderr, "usage: voice_peer URL IDENTITY ROOM [--no-echo-cancellation]\n");
    return 2;
  }
  if (!VoiceManager::supported()) {
    answer("failed: the LiveKit core or PortAudio is missing");
    return 1;
  }
  Reports reports;
  VoiceManager manager(reports.callbacks());
  if (!echo_cancellation) manager.set_echo_cancellation(false);
  manager.join(corvanta::Json{{"url", argv[1]}, {"token", corvanta::voice::testing::dev_token(argv[2], argv[3])}});
  if (reports.wait({"voice-chat-listen-only", "voice-chat-connect-failed", "voice-chat-sdk-missing"}) !=
      "voice-chat-listen-only") {
    answer("failed: the session did not connect");
    return 1;
  }
  answer("joined");
  std::string command;
  while (std::getline(std::cin, command) && command != "quit") {
    if (command == "mic on" || command == "mic off") {
      const bool on = command == "mic on";
      manager.set_microphone_enabled(on);
      const std::string wanted = on ? "voice-chat-mic-on" : "voice-chat-mic-off";
      const std::string got = reports.wait({wanted, "voice-chat-mic-denied", "voice-chat-not-connected"});
      answer(got == wanted ? command : "failed: " + (got.empty() ? std::string("no answer") : got));
    } else {
      answer("failed: unknown command " + command);
    }
  }
  manager.shutdown();
  return 0;
}
