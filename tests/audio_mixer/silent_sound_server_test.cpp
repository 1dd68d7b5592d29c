// A sound server that takes the connection and never answers: PortAudio's start and
// the card's first open hang on it (ALSA's pulse plugin waits for the server's reply).
// With the card opened in the background, the mixer's initialise returns while they
// still hang; once the server lets go, the mix goes on on the null device.
#include "client/audio/mixer/mixer.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanta::audio {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Listens where PULSE_SERVER points, accepts and says nothing; lets go of every
// connection when told, or after `hold` at the latest.
class SilentServer {
 public:
  explicit SilentServer(std::chrono::milliseconds hold)
      : folder_(std::filesystem::temp_directory_path() / ("corvanta-silent-pulse-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    const std::string path = (folder_ / "native").string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 8) == 0;
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    accepter_ = std::thread([this, hold] {
      const auto until = std::chrono::steady_clock::now() + hold;
      while (!released_ && std::chrono::steady_clock::now() < until) {
        timeval wait{0, 20000};
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener_, &ready);
        if (::select(listener_ + 1, &ready, nullptr, nullptr, &wait) > 0) {
          const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection >= 0) {
            std::lock_guard lock(mutex_);
            connections_.push_back(connection);
          }
        }
      }
      std::lock_guard lock(mutex_);
      for (int connection : connections_) ::close(connection);
      connections_.clear();
      dropped_ = true;
    });
  }
  ~SilentServer() {
    release();
    ::unsetenv("PULSE_SERVER");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool bound() const { return bound_; }
  // A client is connected and waits for an answer (it has not hung up).
  bool holds_a_waiting_client() {
    std::lock_guard lock(mutex_);
    for (int connection : connections_) {
      char byte;
      const ssize_t read = ::recv(connection, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (read > 0 || (read < 0 && errno == EAGAIN)) return true;
    }
    return false;
  }
  bool dropped() const { return dropped_; }
  // Lets go of the clients and stops listening: from now on a connection is refused.
  void release() {
    released_ = true;
    if (accepter_.joinable()) accepter_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  std::filesystem::path folder_;
  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> released_{false};
  std::atomic<bool> dropped_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::thread accepter_;
};

TEST(SilentSoundServer, InitialiseReturnsWhileTheCardStillOpensOnItsOwnThread) {
  // Held for long at most: a mixer that waited for the card returns only after this.
  SilentServer server(15s);
  ASSERT_TRUE(server.bound());
  OutputConfig config;
  config.open_card_in_background = true;
  ASSERT_TRUE(Mixer::instance().initialise(config).ok());
  EXPECT_FALSE(server.dropped()) << "initialise waited for the card";
  EXPECT_TRUE(eventually([&] { return server.holds_a_waiting_client(); }))
      << "the card's opening never reached the sound server";
  EXPECT_EQ(Mixer::instance().device(), OutputConfig::Device::null_paced) << "no card yet";
  server.release();
  EXPECT_TRUE(eventually([] { return Mixer::instance().frames_mixed() > 48000; }))
      << "without a card the mix did not go on on the null device";
  Mixer::instance().shutdown();
}

}  // namespace
}  // namespace corvanta::audio
