// The real speech-dispatcher client behind the speech worker, against a speech server
// that takes connections and never answers: the caller never waits.
#include "client/platform/speech/background_speech_output.hpp"
#include "client/platform/speech/speech_dispatcher_output.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta {
namespace {

using namespace std::chrono_literals;

// Runs `call` on another thread and says whether it came back within a generous bound.
bool returns_promptly(const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  return done.wait_for(20s) == std::future_status::ready;
}

// A UNIX socket that takes connections and never says a word. Closing it ends them,
// so a client stuck reading comes back.
class SilentSpeechServer {
 public:
  explicit SilentSpeechServer(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
    std::filesystem::remove(path_);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 16) == 0;
    if (bound_) {
      acceptor_ = std::thread([this] {
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
          std::lock_guard lock(mutex_);
          clients_.push_back(client);
        }
      });
    }
  }
  ~SilentSpeechServer() {
    shutdown(fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    close(fd_);
    std::lock_guard lock(mutex_);
    for (int client : clients_) close(client);
    std::filesystem::remove(path_);
  }
  bool listening() const { return bound_; }
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return clients_.size();
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool bound_ = false;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
};

class ScopedSpeechAddress {
 public:
  explicit ScopedSpeechAddress(const std::string& address) {
    const char* saved = std::getenv("SPEECHD_ADDRESS");
    had_ = saved != nullptr;
    if (had_) previous_ = saved;
    setenv("SPEECHD_ADDRESS", address.c_str(), 1);
  }
  ~ScopedSpeechAddress() {
    if (had_) {
      setenv("SPEECHD_ADDRESS", previous_.c_str(), 1);
    } else {
      unsetenv("SPEECHD_ADDRESS");
    }
  }

 private:
  bool had_ = false;
  std::string previous_;
};

// The real speech-dispatcher client behind the worker, with a server that never answers
// and with none at all: speaking never waits and the trouble is logged once.
TEST(BackgroundSpeechTest, TheRealClientNeverMakesTheCallerWait) {
  const auto folder = std::filesystem::temp_directory_path() / ("corvanta-speech-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    bool server;
    const char* logged;
  };
  // "Speech output unavailable" is said once in a program's life, so the case that
  // looks for it comes first (the silent server's connection fails too, once closed).
  const std::vector<Case> cases = {
      {"no server at all", false, "Speech output unavailable"},
      {"a server that never answers", true, "Speech output is not answering"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto socket_path = folder / "speechd.sock";
    std::filesystem::remove(socket_path);
    ScopedSpeechAddress address("unix_socket:" + socket_path.string());
    ::testing::internal::CaptureStderr();
    {
      std::optional<SilentSpeechServer> silent;
      if (c.server) {
        silent.emplace(socket_path);
        ASSERT_TRUE(silent->listening());
      }
      BackgroundSpeechOutput output([] { return std::make_unique<SpeechDispatcherOutput>("corvanta-test"); },
                                    {.queue_lines = 16, .answer_bound = 300ms, .retry_after = 300ms});
      for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(returns_promptly([&] {
          for (int i = 0; i < 50; ++i) output.speak("nobody hears this", i % 2 == 0);
          output.stop();
        }));
        std::this_thread::sleep_for(200ms);
      }
      ASSERT_TRUE(returns_promptly([&] { output.speak("last", true); }));
      if (silent) {
        EXPECT_EQ(silent->accepted(), 1U) << "a second connection was opened while the first hung";
      }
    }
    // The silent server is gone, so the stuck client has come back before the
    // captured output is read (reading it flushes every stream, the client's too).
    std::this_thread::sleep_for(500ms);
    const std::string written = ::testing::internal::GetCapturedStderr();
    const std::size_t first = written.find(c.logged);
    ASSERT_NE(first, std::string::npos) << written;
    EXPECT_EQ(written.find(c.logged, first + 1), std::string::npos) << written;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvanta
