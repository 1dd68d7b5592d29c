#pragma once
// The one clock every timed decision of the audio engine reads, and the scheduler
// that runs fades, bus ramps, watchers and polling fallbacks.
//
// SteadyClock is the real clock. ManualClock only moves when a test or an offline
// renderer advances it; with it, the scheduler has no thread of its own and the owner
// runs due work with run_due(), so a render is the same every time.
//
// Threads: Clock::now() may be called from any thread. Scheduler::schedule() may be
// called from any thread, the mixing thread included; tasks run on the scheduler's
// own thread (real clock) or on the thread that calls run_due() (manual clock), never
// while the scheduler's own mutex is held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace corvanta::audio {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // True when time moves only by advance(): the scheduler then runs no thread.
  virtual bool manual() const { return false; }
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class ManualClock final : public Clock {
 public:
  TimePoint now() const override;
  bool manual() const override { return true; }
  void advance(Duration by);

 private:
  std::atomic<std::int64_t> ticks_{0};  // steady_clock ticks since an arbitrary start
};

class Scheduler {
 public:
  explicit Scheduler(std::shared_ptr<const Clock> clock);
  ~Scheduler();  // stops and joins the thread; pending tasks are dropped
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` once at or after `due`. Tasks due at the same moment run in the order
  // they were scheduled. A task's exception is caught and dropped.
  void schedule(TimePoint due, std::function<void()> task);

  // Manual clock: runs every task due by the clock's current time, including tasks
  // those tasks schedule for a moment already due. Returns how many ran.
  std::size_t run_due();

  std::size_t pending() const;
  const Clock& clock() const { return *clock_; }

 private:
  void thread_main();
  bool pop_due(TimePoint now, std::function<void()>& task);

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> tasks_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corvanta::audio
