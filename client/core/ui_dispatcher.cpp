#include "client/core/ui_dispatcher.hpp"

namespace corvanta {

void ClosableUiDispatcher::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (target_ != nullptr) target_->post(std::move(task));
}

void ClosableUiDispatcher::post_after_input(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (target_ != nullptr) target_->post_after_input(std::move(task));
}

void ClosableUiDispatcher::close() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}

bool ClosableUiDispatcher::closed() const {
  std::lock_guard lock(mutex_);
  return target_ == nullptr;
}

void QueuedUiDispatcher::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_all();
}

std::size_t QueuedUiDispatcher::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t QueuedUiDispatcher::run_for(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
  }
  return run_pending();
}

bool QueuedUiDispatcher::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  run_pending();
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    run_for(std::min<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                                std::chrono::milliseconds(50)));
  }
  return true;
}

}  // namespace corvanta
