#include "updater/core/process_wait.hpp"

#include <windows.h>

#include <string>
#include <thread>

#include "updater/core/update_error.hpp"
#include "updater/core/windows_text.hpp"

namespace corvanta::updater {
namespace {

using Clock = std::chrono::steady_clock;

void require_valid(int pid) {
  if (pid <= 0) throw UpdateError("Invalid process ID: " + std::to_string(pid));
}

class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A handle to wait on the process; null when there is no such process (it has ended).
// Throws UpdateError when it exists but this user may not wait for it.
HANDLE open_for_waiting(int pid, DWORD access) {
  HANDLE process = ::OpenProcess(access, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) return process;
  const DWORD code = ::GetLastError();
  if (code == ERROR_INVALID_PARAMETER) return nullptr;  // no process has that id
  windows::throw_error("Cannot wait for process " + std::to_string(pid), {}, code);
}

bool still_running(HANDLE process) {
  DWORD status = 0;
  return ::GetExitCodeProcess(process, &status) != 0 && status == STILL_ACTIVE &&
         ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

}  // namespace

ProcessWait wait_for_process_exit_by_polling(int pid, std::chrono::milliseconds timeout) {
  require_valid(pid);
  const ProcessHandle process(open_for_waiting(pid, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE));
  if (process.get() == nullptr) return ProcessWait::ended;
  const auto deadline = Clock::now() + timeout;
  while (still_running(process.get())) {
    if (Clock::now() >= deadline) return ProcessWait::still_running;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ProcessWait::ended;
}

ProcessWait wait_for_process_exit(int pid, std::chrono::milliseconds timeout) {
  require_valid(pid);
  const ProcessHandle process(open_for_waiting(pid, SYNCHRONIZE));
  if (process.get() == nullptr) return ProcessWait::ended;
  const auto limit = static_cast<DWORD>(std::max<long long>(0, std::min<long long>(timeout.count(), INFINITE - 1)));
  switch (::WaitForSingleObject(process.get(), limit)) {
    case WAIT_OBJECT_0:
      return ProcessWait::ended;
    case WAIT_TIMEOUT:
      return ProcessWait::still_running;
    default:
      windows::throw_error("Cannot wait for process " + std::to_string(pid), {}, ::GetLastError());
  }
}

}  // namespace corvanta::updater
