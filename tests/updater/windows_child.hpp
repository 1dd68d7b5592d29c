#pragma once
// The stand-in programs of the updater's Windows tests (process_windows_child.cpp), and
// the wait for what they write.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace corvanta::updater::testing {

// The stand-in client started from `program`, sleeping for `ms`; ends when this goes.
class SleepingChild {
 public:
  SleepingChild(const std::filesystem::path& program, int ms) {
    std::wstring command = L"\"" + program.native() + L"\" --sleep " + std::to_wstring(ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process_)) {
      process_ = {};
    }
  }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;
  ~SleepingChild() {
    if (process_.hProcess == nullptr) return;
    ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, 10000);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  int pid() const { return static_cast<int>(process_.dwProcessId); }
  bool started() const { return process_.hProcess != nullptr; }
  void wait() const { ::WaitForSingleObject(process_.hProcess, 30000); }

 private:
  PROCESS_INFORMATION process_{};
};

// Waits (a safety net, not a measure of speed) until `path` exists.
inline bool appears(const std::filesystem::path& path) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace corvanta::updater::testing
