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
  struct State;

 public:
  using Tasks = std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>>;

  // A task made beforehand, where allocating is fine, for a thread that must not
  // allocate (the mixing thread) to hand to the scheduler later: the hand-over only
  // moves the queue entry made here into the queue. Any thread; one-shot.
  class Prepared {
   public:
    // Queues the task to run now, after what is already due. False when it was handed
    // over already or the scheduler has stopped.
    bool hand_over();

   private:
    friend class Scheduler;
    std::shared_ptr<State> state_;
    Tasks::node_type entry_;  // guarded by the state's mutex
  };

  explicit Scheduler(std::shared_ptr<const Clock> clock);
  ~Scheduler();  // stop()
  // Ends the thread (joined, or left to end by itself when called from it) and drops
  // pending tasks; later schedule() calls do nothing.
  void stop();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` once at or after `due`. Tasks due at the same moment run in the order
  // they were scheduled. A task's exception is caught and logged.
  void schedule(TimePoint due, std::function<void()> task);
  // `task`, ready to be handed over from any thread (Prepared::hand_over).
  std::shared_ptr<Prepared> prepare(std::function<void()> task) const;

  // Manual clock: runs every task due by the clock's current time, including tasks
  // those tasks schedule for a moment already due. Returns how many ran.
  std::size_t run_due();

  std::size_t pending() const;
  const Clock& clock() const { return *clock_; }

 private:
  // Shared with the thread, so that the thread may outlive a Scheduler destroyed from
  // inside one of its own tasks.
  struct State {
    std::shared_ptr<const Clock> clock;
    std::mutex mutex;
    std::condition_variable wake;
    Tasks tasks;
    std::uint64_t sequence = 0;
    bool stopping = false;
  };
  static void thread_main(const std::shared_ptr<State>& state);
  static bool pop_due(State& state, TimePoint now, std::function<void()>& task);

  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace corvanta::audio
