#include "tests/updates/test_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corvanta::updates::testing {

namespace {

const fs::path SOURCE = CORVANTA_SOURCE_DIR;

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

void make_certificate(const fs::path& folder, const std::string& name, const std::string& subject,
                      const std::string& alt_names) {
  const int status = run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=" + subject, "-addext", "subjectAltName=" + alt_names, "-keyout",
                                  (folder / (name + ".key")).string(), "-out", (folder / (name + ".pem")).string()});
  if (status != 0) throw std::runtime_error("openssl req failed for " + name);
}

}  // namespace

int run_program(const std::vector<std::string>& argv) {
  std::vector<std::string> words = argv;
  auto args = argv_of(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int result = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpsTestServer::HttpsTestServer() {
  const fs::path folder = folder_.path();
  make_certificate(folder, "good", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
  make_certificate(folder, "other", "other.example", "DNS:other.example");
  ca_bundle_ = folder / "trusted.pem";
  write_file(ca_bundle_, read_file(folder / "good.pem") + read_file(folder / "other.pem"));

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const fs::path port_file = folder / "ports";
  std::vector<std::string> words{"/usr/bin/python3",
                                 (SOURCE / "tests/updates/https_server.py").string(),
                                 "--cert",
                                 (folder / "good.pem").string(),
                                 "--key",
                                 (folder / "good.key").string(),
                                 "--other-cert",
                                 (folder / "other.pem").string(),
                                 "--other-key",
                                 (folder / "other.key").string(),
                                 "--port-file",
                                 port_file.string()};
  auto args = argv_of(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  stdin_fd_ = pipe_fds[1];
  if (result != 0) throw std::runtime_error("could not start the test server");
  pid_ = pid;
  if (!wait_for_file(port_file)) throw std::runtime_error("the test server did not start");
  std::ifstream ports(port_file);
  ports >> good_port_ >> other_port_ >> plain_port_;
}

HttpsTestServer::~HttpsTestServer() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid_), &status, 0);
  }
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(good_port_) + path;
}

std::string HttpsTestServer::other_host_url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(other_port_) + path;
}

}  // namespace corvanta::updates::testing

namespace corvanta::updates::testing {

std::string HttpsTestServer::plain_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

}  // namespace corvanta::updates::testing
