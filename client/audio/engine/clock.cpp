#include "client/audio/engine/clock.hpp"

namespace corvanta::audio {

TimePoint ManualClock::now() const { return TimePoint(Duration(ticks_.load(std::memory_order_acquire))); }

void ManualClock::advance(Duration by) { ticks_.fetch_add(by.count(), std::memory_order_acq_rel); }

Scheduler::Scheduler(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = std::make_shared<SteadyClock>();
  if (!clock_->manual()) thread_ = std::thread([this] { thread_main(); });
}

Scheduler::~Scheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Tasks may own the last reference to things whose destructors schedule nothing;
  // drop them outside the mutex.
  decltype(tasks_) dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
  }
}

void Scheduler::schedule(TimePoint due, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.emplace(std::make_pair(due, sequence_++), std::move(task));
  }
  wake_.notify_one();
}

bool Scheduler::pop_due(TimePoint now, std::function<void()>& task) {
  std::lock_guard lock(mutex_);
  if (stopping_ || tasks_.empty() || tasks_.begin()->first.first > now) return false;
  task = std::move(tasks_.begin()->second);
  tasks_.erase(tasks_.begin());
  return true;
}

std::size_t Scheduler::run_due() {
  std::size_t ran = 0;
  std::function<void()> task;
  while (pop_due(clock_->now(), task)) {
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    ++ran;
  }
  return ran;
}

std::size_t Scheduler::pending() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void Scheduler::thread_main() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const TimePoint due = tasks_.begin()->first.first;
    if (due > clock_->now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::function<void()> task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    lock.lock();
  }
}

}  // namespace corvanta::audio
