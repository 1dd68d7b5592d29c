#pragma once
// A sound server that takes every connection and never answers, where PULSE_SERVER
// points while it lives: libpulse waits for its reply until its own limit, and ALSA's
// pulse plugin (PortAudio's start and its default device) waits for good. It lets go of
// every connection when told, or after `hold` at the latest; from then on a connection
// is refused. PULSE_SERVER is put back as it was when it goes.

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::testing {

class SilentSoundServer {
 public:
  explicit SilentSoundServer(std::chrono::milliseconds hold)
      : folder_(std::filesystem::temp_directory_path() / ("corvanta-silent-pulse-" + std::to_string(::getpid()))) {
    if (const char* before = std::getenv("PULSE_SERVER")) pulse_server_before_ = before;
    std::filesystem::create_directories(folder_);
    const std::string path = (folder_ / "native").string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ =
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 8) == 0;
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
  ~SilentSoundServer() {
    release();
    if (pulse_server_before_) {
      ::setenv("PULSE_SERVER", pulse_server_before_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SilentSoundServer(const SilentSoundServer&) = delete;
  SilentSoundServer& operator=(const SilentSoundServer&) = delete;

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
  // Lets go of the clients and stops listening.
  void release() {
    released_ = true;
    if (accepter_.joinable()) accepter_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> pulse_server_before_;
  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> released_{false};
  std::atomic<bool> dropped_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::thread accepter_;
};

}  // namespace corvanta::testing
