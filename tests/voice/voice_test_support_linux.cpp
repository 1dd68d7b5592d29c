#include "tests/voice/voice_test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace corvanta::voice::testing {

std::string python_for_peer() { return std::string(CORVANTA_DEPS_DIR) + "/livekit/venv/bin/python"; }
std::string peer_script() { return std::string(CORVANTA_SOURCE_DIR) + "/tests/voice/tone_peer.py"; }

TonePeer::TonePeer(const std::vector<std::string>& arguments) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  std::vector<std::string> argv_storage = {python_for_peer(), peer_script()};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The development server's credentials reach the peer through its environment, not its command line.
  std::vector<std::string> env_storage = {"LIVEKIT_API_KEY=devkey", "LIVEKIT_API_SECRET=secret"};
  for (char** entry = environ; *entry != nullptr; ++entry) env_storage.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  stdout_fd_ = from_child[0];
}

TonePeer::~TonePeer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<std::string> TonePeer::read_line(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (stdout_fd_ < 0 || left.count() <= 0) return std::nullopt;
    pollfd poll_fd{stdout_fd_, POLLIN, 0};
    if (poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const auto got = ::read(stdout_fd_, buffer, sizeof(buffer));
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<nlohmann::json> TonePeer::wait_for(const std::string& event, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (auto line = read_line(deadline)) {
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (parsed.is_object() && parsed.value("event", "") == event) return parsed;
  }
  return std::nullopt;
}

bool TonePeer::send(const std::string& command) {
  if (stdin_fd_ < 0) return false;
  // A peer that has gone must fail the test, not end it with SIGPIPE.
  static const bool pipe_signal_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipe_signal_ignored;
  const std::string line = command + "\n";
  return ::write(stdin_fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int TonePeer::finish(std::chrono::milliseconds limit) {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

PrivateLiveKitServer::PrivateLiveKitServer(int port, int tcp_port, int udp_first) : port_(port) {
  const char* binary = std::getenv("CORVANTA_LIVEKIT_SERVER");
  if (binary == nullptr) return;
  const std::string config =
      "port: " + std::to_string(port) + "\nbind_addresses: [127.0.0.1]\nrtc:\n  tcp_port: " + std::to_string(tcp_port) +
      "\n  port_range_start: " + std::to_string(udp_first) + "\n  port_range_end: " + std::to_string(udp_first + 100) +
      "\n  use_external_ip: false\n  node_ip: 127.0.0.1\nkeys:\n  devkey: secret\n"
      "logging:\n  level: error\n";
  pid_ = fork();
  if (pid_ == 0) {
    execl(binary, binary, "--dev", "--bind", "127.0.0.1", "--config-body", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 400 && !listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

void PrivateLiveKitServer::shut_down_once_heard(const std::function<bool(std::chrono::milliseconds)>& heard) {
  using namespace std::chrono_literals;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    std::this_thread::sleep_for(300ms);
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    kill(pid_, SIGTERM);
  } while (!heard(300ms) && std::chrono::steady_clock::now() < deadline);
  wait_for_end();
}

void PrivateLiveKitServer::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait_for_end();
}

// Waits for the signalled server to end; kills it when it does not.
void PrivateLiveKitServer::wait_for_end() {
  if (pid_ <= 0) return;
  for (int i = 0; i < 400; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool PrivateLiveKitServer::listening() const {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

}  // namespace corvanta::voice::testing
