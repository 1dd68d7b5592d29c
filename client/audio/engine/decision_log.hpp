#pragma once
// Decision log: one JSON line per engine decision (play, refused, evicted, retired,
// released, paused, resumed, bus_gain, stop_all), for tools and tests. Enabled by
// CORVANTA_AUDIO_LOG=<file> or an explicit path; appends.
//
// Threads: record() may be called from any thread, the mixing thread included; it
// only queues the line. flush() writes what is queued and runs on the scheduler
// thread (or the owner's thread at shutdown), never on the mixing thread.

#include "client/core/values.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::audio {

class DecisionLog {
 public:
  // An explicit path, else CORVANTA_AUDIO_LOG; disabled when neither is set.
  explicit DecisionLog(const std::optional<std::filesystem::path>& path);

  bool enabled() const { return !path_.empty(); }
  // Queues the line; true when the queue was empty before (the caller then arranges
  // a flush).
  bool record(const Json& line);
  void flush();

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::vector<std::string> queued_;
  std::mutex write_mutex_;
};

}  // namespace corvanta::audio
