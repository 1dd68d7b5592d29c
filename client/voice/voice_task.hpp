#pragma once
// Coroutines on the voice loop: a lazily started Task<T>, and the few awaitables the
// voice code needs (a completion callback, a timer, work on a short-lived worker
// thread, an event, and a first-come first-served lock).
//
// Thread: everything here runs on the one thread of the loop that the task is given;
// a task is resumed only there. The exceptions: run_on_worker() runs its function on a
// thread of its own and hands the result back to the loop.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

namespace corvanta::voice {

using LoopExecutor = boost::asio::any_io_executor;

// The failure of a voice step; its text is what the log shows.
class VoiceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A voice step that cannot work on this machine at all (PortAudio does not start): the
// player is told that voice chat is not available, not that a connection failed.
class VoiceUnavailable : public VoiceFailure {
 public:
  using VoiceFailure::VoiceFailure;
};

template <typename T = void>
class Task;

namespace task_detail {

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) const noexcept {
    auto next = handle.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T result() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void result() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace task_detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;

  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    handle_.promise().continuation = caller;
    return handle_;
  }
  T await_resume() { return handle_.promise().result(); }

 private:
  std::coroutine_handle<promise_type> handle_;
};

namespace task_detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// An eagerly started coroutine that owns itself and ends by calling its completion.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
  };
};

inline Detached run_detached(Task<void> task, std::function<void(std::exception_ptr)> done) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  if (done) {
    try {
      done(error);
    } catch (...) {
      // A completion never unwinds into the loop.
    }
  }
}
}  // namespace task_detail

// Starts `task` now, on the calling thread (which must be the loop's); `done` runs
// when it has finished, with its error if it failed.
inline void spawn(Task<void> task, std::function<void(std::exception_ptr)> done = nullptr) {
  task_detail::run_detached(std::move(task), std::move(done));
}

// Starts `task` on the loop (posted), for callers on other threads or inside handlers.
inline void spawn_on(const LoopExecutor& executor, std::function<Task<void>()> make,
                     std::function<void(std::exception_ptr)> done = nullptr) {
  boost::asio::post(executor, [make = std::move(make), done = std::move(done)]() mutable {
    try {
      spawn(make(), std::move(done));
    } catch (...) {
      if (done) done(std::current_exception());
    }
  });
}

// Awaits a completion callback: `start(deliver)` begins the work, `deliver(value)` ends
// it (called once, on the loop; a later call is ignored).
template <typename T>
class CallbackAwaiter {
 public:
  using Start = std::function<void(std::function<void(T)>)>;
  explicit CallbackAwaiter(Start start) : start_(std::move(start)), state_(std::make_shared<State>()) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    state_->handle = handle;
    auto state = state_;
    start_([state](T value) {
      if (state->value || state->abandoned) return;
      state->value.emplace(std::move(value));
      if (state->suspended) std::exchange(state->handle, nullptr).resume();
    });
    if (state_->value) return false;  // delivered at once
    state_->suspended = true;
    return true;
  }
  T await_resume() { return std::move(*state_->value); }

 private:
  struct State {
    std::optional<T> value;
    std::coroutine_handle<> handle;
    bool suspended = false;
    bool abandoned = false;
  };
  Start start_;
  std::shared_ptr<State> state_;
};

template <typename T>
CallbackAwaiter<T> await_callback(typename CallbackAwaiter<T>::Start start) {
  return CallbackAwaiter<T>(std::move(start));
}

// The helpers below are plain functions that return awaiters, not coroutines. Callers
// name an awaiter before awaiting it (`auto waiting = sleep_for(...); co_await waiting;`):
// GCC 12 may destroy a temporary of a co_await expression twice.

// Waits `duration` on the loop.
inline CallbackAwaiter<bool> sleep_for(LoopExecutor executor, std::chrono::milliseconds duration) {
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, duration);
  return await_callback<bool>([timer](std::function<void(bool)> done) {
    timer->async_wait([timer, done](const boost::system::error_code&) { done(true); });
  });
}

// Awaits `start` like await_callback, but gives up after `limit`: empty then (a late
// delivery is ignored).
template <typename T>
CallbackAwaiter<std::optional<T>> await_with_limit(LoopExecutor executor, std::chrono::milliseconds limit,
                                                   std::function<void(std::function<void(T)>)> start) {
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, limit);
  return await_callback<std::optional<T>>(
      [timer, start = std::move(start)](std::function<void(std::optional<T>)> done) {
        auto finished = std::make_shared<bool>(false);
        timer->async_wait([finished, done](const boost::system::error_code& error) {
          if (error || *finished) return;
          *finished = true;
          done(std::nullopt);
        });
        start([finished, timer, done](T value) {
          if (*finished) return;
          *finished = true;
          timer->cancel();
          done(std::optional<T>(std::move(value)));
        });
      });
}

// The result of work on a worker thread: its value, or the error it threw.
template <typename T>
using WorkerResult = std::variant<std::exception_ptr, T>;

// The value of a worker result, or its error thrown.
template <typename T>
T worker_value(WorkerResult<T>&& result) {
  if (result.index() == 0) std::rethrow_exception(std::get<0>(result));
  return std::move(std::get<1>(result));
}

// The loop's record of its worker threads (an asio service, one per loop context). A
// worker that has finished hands its result to the loop by posting, and a post touches
// the context after the loop may already have run the handler; the context's end waits
// for those hand-overs, so no worker ever touches a context that has gone. A worker
// still busy in its function is not waited for: its result is dropped once the loop has
// begun to end.
class WorkerThreads : public boost::asio::execution_context::service {
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    bool ending = false;
    int handing_over = 0;
  };

 public:
  using key_type = WorkerThreads;
  static inline boost::asio::execution_context::id id;

  explicit WorkerThreads(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context), state_(std::make_shared<State>()) {}

  static WorkerThreads& of(const LoopExecutor& executor) {
    return boost::asio::use_service<WorkerThreads>(boost::asio::query(executor, boost::asio::execution::context));
  }

  // Runs `hand_over` (a post to the loop) unless the loop is ending; any thread.
  class Handle {
   public:
    template <typename HandOver>
    void hand_over(HandOver&& post) const {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->ending) return;
        ++state_->handing_over;
      }
      post();
      std::lock_guard lock(state_->mutex);
      if (--state_->handing_over == 0) state_->idle.notify_all();
    }

   private:
    friend class WorkerThreads;
    explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  Handle handle() const { return Handle(state_); }

  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->idle.wait(lock, [this] { return state_->handing_over == 0; });
  }

 private:
  std::shared_ptr<State> state_;
};

// Runs `work` on a short-lived thread of its own while the loop goes on serving other
// work; the result comes back on the loop (see worker_value). The thread holds nothing
// of the caller's but the function and a handle to the loop.
template <typename T>
CallbackAwaiter<WorkerResult<T>> run_on_worker(LoopExecutor executor, std::function<T()> work) {
  using Result = WorkerResult<T>;
  return await_callback<Result>([executor, work = std::move(work)](std::function<void(Result)> done) {
    auto loop = WorkerThreads::of(executor).handle();
    std::thread([executor, loop, work, done] {
      Result outcome{std::exception_ptr()};
      try {
        outcome = Result(std::in_place_index<1>, work());
      } catch (...) {
        outcome = Result(std::in_place_index<0>, std::current_exception());
      }
      loop.hand_over([&] {
        boost::asio::post(executor, [done, outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
      });
    }).detach();
  });
}

// run_on_worker, waited for at most `limit`: empty when the work had not ended by then
// (a device layer that does not answer). What the work gives after that is let go of on
// its own thread, so that a device it opened late is closed there (on the loop only when
// it ends just as the limit passes).
template <typename T>
CallbackAwaiter<std::optional<WorkerResult<T>>> run_on_worker_within(LoopExecutor executor,
                                                                     std::chrono::milliseconds limit,
                                                                     std::function<T()> work) {
  using Result = WorkerResult<T>;
  return await_callback<std::optional<Result>>(
      [executor, limit, work = std::move(work)](std::function<void(std::optional<Result>)> done) {
        auto timer = std::make_shared<boost::asio::steady_timer>(executor, limit);
        auto finished = std::make_shared<bool>(false);  // the loop's
        auto given_up = std::make_shared<std::atomic<bool>>(false);
        timer->async_wait([timer, finished, given_up, done](const boost::system::error_code& error) {
          if (error || *finished) return;
          *finished = true;
          given_up->store(true);
          done(std::nullopt);
        });
        auto loop = WorkerThreads::of(executor).handle();
        std::weak_ptr<boost::asio::steady_timer> weak_timer = timer;
        std::thread([executor, loop, work, done, finished, given_up, weak_timer] {
          Result outcome{std::exception_ptr()};
          try {
            outcome = Result(std::in_place_index<1>, work());
          } catch (...) {
            outcome = Result(std::in_place_index<0>, std::current_exception());
          }
          if (given_up->load()) return;  // let go of here
          loop.hand_over([&] {
            boost::asio::post(executor, [done, finished, weak_timer, outcome = std::move(outcome)]() mutable {
              if (*finished) return;  // the limit passed meanwhile
              *finished = true;
              if (auto pending = weak_timer.lock()) pending->cancel();
              done(std::optional<Result>(std::move(outcome)));
            });
          });
        }).detach();
      });
}

// A flag that tasks can wait for.
class LoopEvent {
 public:
  void set() {
    if (set_) return;
    set_ = true;
    for (auto& waiter : std::exchange(waiters_, {})) waiter(true);
  }
  bool is_set() const { return set_; }
  CallbackAwaiter<bool> wait() {
    return await_callback<bool>([this](std::function<void(bool)> done) {
      if (set_) return done(true);
      waiters_.push_back(std::move(done));
    });
  }
  // Waits at most `limit`; holds a value when the event was set.
  CallbackAwaiter<std::optional<bool>> wait_for(LoopExecutor executor, std::chrono::milliseconds limit) {
    return await_with_limit<bool>(executor, limit, [this](std::function<void(bool)> done) {
      if (set_) return done(true);
      waiters_.push_back(std::move(done));
    });
  }

 private:
  bool set_ = false;
  std::deque<std::function<void(bool)>> waiters_;
};

// A lock for tasks: granted in the order asked for; the next holder is resumed from
// the loop, never inside unlock().
class LoopLock {
 public:
  class Guard {
   public:
    explicit Guard(LoopLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_) lock_->unlock();
    }

   private:
    LoopLock* lock_;
  };

  class Acquire {
   public:
    explicit Acquire(LoopLock* lock)
        : lock_(lock), waiting_(await_callback<bool>([lock](std::function<void(bool)> done) {
            lock->waiters_.push_back(std::move(done));
          })) {}
    bool await_ready() {
      if (lock_->held_) return false;
      lock_->held_ = true;
      return true;
    }
    bool await_suspend(std::coroutine_handle<> handle) { return waiting_.await_suspend(handle); }
    Guard await_resume() { return Guard(lock_); }

   private:
    LoopLock* lock_;
    CallbackAwaiter<bool> waiting_;
  };

  explicit LoopLock(LoopExecutor executor) : executor_(std::move(executor)) {}

  Acquire lock() { return Acquire(this); }

 private:
  void unlock() {
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // Handed straight on: held_ stays true.
    boost::asio::post(executor_, [next = std::move(waiters_.front())] { next(true); });
    waiters_.pop_front();
  }

  LoopExecutor executor_;
  bool held_ = false;
  std::deque<std::function<void(bool)>> waiters_;
};

}  // namespace corvanta::voice
