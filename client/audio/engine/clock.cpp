#include "client/audio/engine/clock.hpp"

#include "client/audio/engine/failure.hpp"

namespace corvanta::audio {

TimePoint ManualClock::now() const { return TimePoint(Duration(ticks_.load(std::memory_order_acquire))); }

void ManualClock::advance(Duration by) { ticks_.fetch_add(by.count(), std::memory_order_acq_rel); }

Scheduler::Scheduler(std::shared_ptr<const Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()), state_(std::make_shared<State>()) {
  state_->clock = clock_;
  if (!clock_->manual()) thread_ = std::thread([state = state_] { thread_main(state); });
}

Scheduler::~Scheduler() { stop(); }

void Scheduler::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the last owner let go inside a task: the loop ends on return
    } else {
      thread_.join();
    }
  }
  // Tasks may hold the last references to records and streams; drop them outside
  // the mutex.
  decltype(state_->tasks) dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->tasks);
  }
}

void Scheduler::schedule(TimePoint due, std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->tasks.emplace(std::make_pair(due, state_->sequence++), std::move(task));
  }
  state_->wake.notify_one();
}

std::shared_ptr<Scheduler::Prepared> Scheduler::prepare(std::function<void()> task) const {
  auto prepared = std::make_shared<Prepared>();
  prepared->state_ = state_;
  Tasks made;
  made.emplace(std::make_pair(TimePoint{}, std::uint64_t{0}), std::move(task));
  prepared->entry_ = made.extract(made.begin());
  return prepared;
}

bool Scheduler::Prepared::hand_over() {
  {
    std::lock_guard lock(state_->mutex);
    if (entry_.empty() || state_->stopping) return false;
    entry_.key() = std::make_pair(state_->clock->now(), state_->sequence++);
    state_->tasks.insert(std::move(entry_));
  }
  state_->wake.notify_one();
  return true;
}

bool Scheduler::pop_due(State& state, TimePoint now, std::function<void()>& task) {
  std::lock_guard lock(state.mutex);
  if (state.stopping || state.tasks.empty() || state.tasks.begin()->first.first > now) return false;
  task = std::move(state.tasks.begin()->second);
  state.tasks.erase(state.tasks.begin());
  return true;
}

std::size_t Scheduler::run_due() {
  std::size_t ran = 0;
  std::function<void()> task;
  while (pop_due(*state_, clock_->now(), task)) {
    detail::logged_on_failure("an audio scheduled task", task);
    task = nullptr;
    ++ran;
  }
  return ran;
}

std::size_t Scheduler::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

void Scheduler::thread_main(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (!state->stopping) {
    if (state->tasks.empty()) {
      state->wake.wait(lock);
      continue;
    }
    const TimePoint due = state->tasks.begin()->first.first;
    if (due > state->clock->now()) {
      state->wake.wait_until(lock, due);
      continue;
    }
    std::function<void()> task = std::move(state->tasks.begin()->second);
    state->tasks.erase(state->tasks.begin());
    lock.unlock();
    detail::logged_on_failure("an audio scheduled task", task);  // the scheduler thread goes on
    task = nullptr;
    lock.lock();
  }
}

}  // namespace corvanta::audio
