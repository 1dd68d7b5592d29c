#include "client/updates/updater_launch.hpp"

#include "client/core/program_folder.hpp"
#include "client/updates/update_check.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace corvanta::updates {

namespace {

namespace fs = std::filesystem;

// A file descriptor closed exactly once.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string errno_text(const std::string& what) { return what + ": " + std::system_category().message(errno); }

bool copy_bytes(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
  }
}

// posix_spawn's attribute and file-action objects, destroyed exactly once.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

}  // namespace

LaunchPlace LaunchPlace::current() {
  LaunchPlace place;
  place.executable = program_executable();
  place.temp_folder = temporary_folder();
  place.pid = static_cast<long>(::getpid());
  return place;
}

std::optional<std::string> copy_with_times(const fs::path& from, const fs::path& to) {
  OwnedFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return errno_text(from.string());
  struct stat facts {};
  if (::fstat(source.get(), &facts) != 0) return errno_text(from.string());
  // The temporary folder is shared: the copy must be a new file of our own, so a
  // name planted there beforehand can neither receive it nor be run in its place.
  ::unlink(to.c_str());
  OwnedFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, facts.st_mode & 0777));
  if (!target.valid()) return errno_text(to.string());
  const bool copied = copy_bytes(source.get(), target.get()) && ::fchmod(target.get(), facts.st_mode & 0777) == 0;
  const timespec times[2] = {facts.st_atim, facts.st_mtim};
  const bool timed = copied && ::futimens(target.get(), times) == 0;
  const std::string failure = timed ? std::string() : errno_text(to.string());
  if (::close(target.release()) != 0 && timed) return errno_text(to.string());
  if (!timed) {
    ::unlink(to.c_str());
    return failure;
  }
  return std::nullopt;
}

long start_detached(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program.string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (!attributes.ok()) throw std::system_error(errno, std::system_category(), "posix_spawnattr_init");
  // Its own session, and the default signal mask: the updater must outlive us and
  // not inherit what this process had blocked.
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(attributes.get(), &empty);
  posix_spawnattr_setflags(attributes.get(), static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK));

  pid_t child = 0;
  const int result = ::posix_spawn(&child, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (result != 0) throw std::system_error(result, std::system_category(), program.string());
  return static_cast<long>(child);
}

}  // namespace corvanta::updates
