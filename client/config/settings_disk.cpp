#include "client/config/settings_disk.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace corvanta {
namespace {

using Clock = std::chrono::steady_clock;

// However long changes keep coming, a file waits at most this long for its write.
constexpr auto LONGEST_WAIT = SettingsDisk::SETTLE * 10;

}  // namespace

struct SettingsDisk::State {
  struct Pending {
    std::string content;
    AtomicWriteHooks hooks;
    Outcome outcome;
    Clock::time_point first;
    Clock::time_point due;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::filesystem::path, Pending> pending;
  int writing = 0;
  bool started = false;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (pending.empty()) {
        changed.wait(lock, [this] { return !pending.empty(); });
        continue;
      }
      auto next = pending.begin();
      for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->second.due < next->second.due) next = it;
      }
      if (Clock::now() < next->second.due) {
        changed.wait_until(lock, next->second.due);
        continue;
      }
      const std::filesystem::path file = next->first;
      Pending job = std::move(next->second);
      pending.erase(next);
      ++writing;
      lock.unlock();
      const AtomicWriteResult result = write_file_atomically(file, job.content, job.hooks);
      if (job.outcome) {
        try {
          job.outcome(result);
        } catch (...) {
          // A listener that fails must not stop the writer.
        }
      }
      lock.lock();
      --writing;
      changed.notify_all();
    }
  }
};

SettingsDisk::SettingsDisk() : state_(new State) {}

SettingsDisk& SettingsDisk::instance() {
  // Never destroyed: the writer may still be busy while the process ends.
  static auto* disk = new SettingsDisk;
  return *disk;
}

void SettingsDisk::write(const std::filesystem::path& file, std::string content, AtomicWriteHooks hooks,
                         Outcome outcome) {
  State& state = *state_;
  std::lock_guard lock(state.mutex);
  if (!state.started) {
    std::thread([&state] { state.run(); }).detach();
    state.started = true;
  }
  const auto now = Clock::now();
  auto [entry, fresh] = state.pending.try_emplace(file);
  State::Pending& job = entry->second;
  if (fresh) job.first = now;
  job.content = std::move(content);
  job.hooks = std::move(hooks);
  job.outcome = std::move(outcome);
  job.due = std::min(now + SETTLE, job.first + LONGEST_WAIT);
  state.changed.notify_all();
}

bool SettingsDisk::flush(std::chrono::milliseconds limit) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  // What waits is written now, not when its burst would have settled.
  for (auto& [file, job] : state.pending) job.due = Clock::now();
  state.changed.notify_all();
  return state.changed.wait_for(lock, limit, [&state] { return state.pending.empty() && state.writing == 0; });
}

}  // namespace corvanta
