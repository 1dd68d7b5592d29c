#pragma once
// Waiting, with a time limit, for another process to end. Called on the worker thread;
// holds no state between calls.
#include <chrono>

namespace corvanta::updater {

enum class ProcessWait { ended, still_running };

// Waits through a pid file descriptor where the Linux kernel offers one (else by
// polling), on Windows on the process's handle (OpenProcess, WaitForSingleObject).
// A process that does not exist counts as ended. Throws UpdateError when the wait
// itself is impossible (an invalid process id).
ProcessWait wait_for_process_exit(int pid, std::chrono::milliseconds timeout);

// The fallback: asks every 50 ms whether the process still exists.
ProcessWait wait_for_process_exit_by_polling(int pid, std::chrono::milliseconds timeout);

}  // namespace corvanta::updater
