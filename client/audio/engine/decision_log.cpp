#include "client/audio/engine/decision_log.hpp"

#include "client/core/json_text.hpp"
#include "client/platform/os/user_folders.hpp"

#include <fstream>

namespace corvanta::audio {

DecisionLog::DecisionLog(const std::optional<std::filesystem::path>& path) {
  if (path) {
    path_ = *path;
  } else if (auto named = platform::environment_path("CORVANTA_AUDIO_LOG")) {
    path_ = *named;
  }
}

bool DecisionLog::record(const Json& line) {
  if (!enabled()) return false;
  std::string text = json_text::packet(line);
  std::lock_guard lock(mutex_);
  const bool was_empty = queued_.empty();
  queued_.push_back(std::move(text));
  return was_empty;
}

void DecisionLog::flush() {
  if (!enabled()) return;
  std::lock_guard write_lock(write_mutex_);
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(queued_);
  }
  if (lines.empty()) return;
  std::ofstream out(path_, std::ios::app | std::ios::binary);
  if (!out) return;  // a log that cannot be written is dropped; sound goes on
  for (const auto& line : lines) out << line << '\n';
}

}  // namespace corvanta::audio
