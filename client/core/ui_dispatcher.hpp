#pragma once
// The one way background work reaches the user-interface thread.
//
// The application implements UiDispatcher with wxWidgets' CallAfter; code below
// client/ui/ sees only this interface. QueuedUiDispatcher is the pumped queue used
// where there is no toolkit (tests, tools): posts from any thread, runs on the
// thread that pumps it, in the order posted.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace corvanta {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  // Thread: any. The task runs later on the user-interface thread, never inside post.
  virtual void post(std::function<void()> task) = 0;
  // Like post, but the task runs only after the events already waiting (the player's
  // keys first) have been handled: what a long stream of work posts to go on with
  // itself, so that it never holds the player up. The toolkit runs posted tasks in one
  // go, all of them, however many are posted meanwhile; this one waits for the next
  // turn of the event loop. Thread: user-interface thread.
  virtual void post_after_input(std::function<void()> task) { post(std::move(task)); }
};

// The application's dispatcher as threads that may outlive the application hold it: a
// shared owner of its own life, in front of the toolkit's dispatcher. Once the
// application has closed it, a post does nothing; a post in progress when it closes
// finishes first, so the toolkit's dispatcher is never called afterwards and may go.
// Thread: post from any thread; close from the user-interface thread.
class ClosableUiDispatcher final : public UiDispatcher {
 public:
  explicit ClosableUiDispatcher(UiDispatcher& target) : target_(&target) {}
  void post(std::function<void()> task) override;
  void post_after_input(std::function<void()> task) override;
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  UiDispatcher* target_;  // null once closed
};

class QueuedUiDispatcher final : public UiDispatcher {
 public:
  void post(std::function<void()> task) override;

  // Runs every task queued so far (and those they post); returns how many ran.
  // Thread: the pumping thread.
  std::size_t run_pending();

  // Waits up to `timeout` for a task, then runs what is queued; returns how many ran.
  std::size_t run_for(std::chrono::milliseconds timeout);

  // Pumps until `done()` is true or `timeout` passes; returns done().
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace corvanta
