#pragma once
// Settings files written off the user-interface thread. A write hands over the file's
// whole new content and returns at once; one thread of the process writes each file
// (write_file_atomically), always its newest content: what is handed over while a
// change is settling replaces what waits, so a burst of changes (the options dialog's
// Save, the preferences a login brings) becomes one write and the last value is the
// one kept. A crash right after a change loses at most that burst; the file on disk is
// always a whole earlier version or the new one.
//
// The process waits for what is still to be written (flush) before it ends.
// Thread: any; the writer is the process's own thread, never stopped.

#include "client/config/atomic_file.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace corvanta {

class SettingsDisk {
 public:
  // How long a change waits for the next one of its burst before it is written.
  static constexpr std::chrono::milliseconds SETTLE{40};

  // Called on the writer thread with the outcome of each write of that file.
  using Outcome = std::function<void(const AtomicWriteResult&)>;

  static SettingsDisk& instance();

  // Hands over the file's new content (its folder must exist by the time it is written).
  void write(const std::filesystem::path& file, std::string content, AtomicWriteHooks hooks, Outcome outcome);
  // Waits until everything handed over so far is written, at most `limit`; false when
  // some is still waiting.
  bool flush(std::chrono::milliseconds limit);

  struct State;

 private:
  SettingsDisk();
  State* state_;
};

}  // namespace corvanta
