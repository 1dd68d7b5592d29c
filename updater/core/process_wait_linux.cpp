#include "updater/core/process_wait.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

using Clock = std::chrono::steady_clock;

void require_valid(int pid) {
  if (pid <= 0) throw UpdateError("Invalid process ID: " + std::to_string(pid));
}

bool process_exists(int pid) {
  if (::kill(pid, 0) == 0) return true;
  // EPERM: it exists but belongs to someone else; still worth waiting for.
  return errno == EPERM;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ProcessWait wait_for_process_exit_by_polling(int pid, std::chrono::milliseconds timeout) {
  require_valid(pid);
  const auto deadline = Clock::now() + timeout;
  while (process_exists(pid)) {
    if (Clock::now() >= deadline) return ProcessWait::still_running;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ProcessWait::ended;
}

ProcessWait wait_for_process_exit(int pid, std::chrono::milliseconds timeout) {
  require_valid(pid);
#ifdef SYS_pidfd_open
  const int raw = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (raw < 0) {
    if (errno == ESRCH) return ProcessWait::ended;
    // Older kernels (ENOSYS) or a sandbox that forbids the call: poll instead.
    return wait_for_process_exit_by_polling(pid, timeout);
  }
  FileDescriptor pidfd(raw);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{pidfd.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready > 0) return ProcessWait::ended;
    if (ready == 0 && Clock::now() >= deadline) return ProcessWait::still_running;
    if (ready < 0 && errno != EINTR) throw_system_error("Cannot wait for process " + std::to_string(pid), {}, errno);
  }
#else
  return wait_for_process_exit_by_polling(pid, timeout);
#endif
}

}  // namespace corvanta::updater
