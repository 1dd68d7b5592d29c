#include "client/platform/speech/background_speech_output.hpp"

#include "client/core/log.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace corvanta {

namespace {
using Clock = std::chrono::steady_clock;

struct Line {
  std::string text;
  bool interrupt = false;
  bool stop = false;
};
}  // namespace

// One worker thread and what it shares with the owner. The thread holds a reference
// of its own, so a worker given up while stuck stays valid until its call returns.
struct BackgroundSpeechOutput::Worker {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Line> queue;
  std::optional<Clock::time_point> busy_since;  // set while a call to the inner output runs
  bool ending = false;
  bool finished = false;
  bool overflow_logged = false;
  std::thread thread;

  // Runs `call` with busy_since set, so the owner can see how long it has taken.
  template <class Call>
  auto timed(Call&& call) {
    {
      std::lock_guard lock(mutex);
      busy_since = Clock::now();
    }
    auto result = call();
    std::lock_guard lock(mutex);
    busy_since.reset();
    return result;
  }

  void run(const InnerFactory& make_inner) {
    std::unique_ptr<SpeechOutput> inner = timed([&] { return make_inner(); });
    for (;;) {
      Line line;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ending || !queue.empty(); });
        if (ending) break;
        line = std::move(queue.front());
        queue.pop_front();
      }
      if (!inner) continue;
      timed([&] {
        try {
          if (line.stop) {
            inner->stop();
          } else {
            inner->speak(line.text, line.interrupt);
          }
        } catch (...) {
          // Speech is never worth ending the worker for.
        }
        return 0;
      });
    }
    timed([&] {
      inner.reset();
      return 0;
    });
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }

  bool stuck_longer_than(std::chrono::milliseconds bound) {
    std::lock_guard lock(mutex);
    return busy_since && Clock::now() - *busy_since > bound;
  }

  bool has_finished() {
    std::lock_guard lock(mutex);
    return finished;
  }

  // Asks the thread to end and waits at most `bound`; a thread still busy is left to
  // end by itself.
  void end_within(std::chrono::milliseconds bound) {
    bool done = false;
    {
      std::unique_lock lock(mutex);
      ending = true;
      changed.notify_all();
      done = changed.wait_for(lock, bound, [&] { return finished; });
    }
    if (done) {
      thread.join();
    } else {
      thread.detach();
    }
  }
};

BackgroundSpeechOutput::BackgroundSpeechOutput(InnerFactory make_inner, BackgroundSpeechLimits limits)
    : make_inner_(std::move(make_inner)), limits_(limits) {
  start_worker();
}

BackgroundSpeechOutput::~BackgroundSpeechOutput() {
  if (worker_) worker_->end_within(limits_.end_wait.value_or(limits_.answer_bound));
  // A worker given up earlier was detached then; it ends when its call returns.
}

void BackgroundSpeechOutput::start_worker() {
  auto worker = std::make_shared<Worker>();
  worker->thread = std::thread([worker, make_inner = make_inner_] { worker->run(make_inner); });
  worker_ = std::move(worker);
}

bool BackgroundSpeechOutput::check_worker() {
  const auto now = Clock::now();
  if (worker_) {
    if (!worker_->stuck_longer_than(limits_.answer_bound)) return true;
    if (!stuck_logged_) {
      stuck_logged_ = true;
      log::warning("corvanta", "Speech output is not answering; going on without speech and trying again later.");
    }
    worker_->end_within(std::chrono::milliseconds(0));
    stuck_ = std::move(worker_);
    retry_at_ = now + limits_.retry_after;
    return false;
  }
  if (now < retry_at_) return false;
  if (stuck_ && !stuck_->has_finished()) {
    // The last attempt has still not come back: no second thread is left waiting too.
    retry_at_ = now + limits_.retry_after;
    return false;
  }
  stuck_.reset();
  start_worker();
  return true;
}

bool BackgroundSpeechOutput::available() { return check_worker(); }

void BackgroundSpeechOutput::speak(std::string_view text, bool interrupt) {
  if (!check_worker()) return;
  std::lock_guard lock(worker_->mutex);
  auto& queue = worker_->queue;
  if (interrupt) {
    queue.clear();
  } else if (queue.size() >= limits_.queue_lines) {
    queue.pop_front();
    if (!worker_->overflow_logged) {
      worker_->overflow_logged = true;
      log::warning("corvanta", "Speech falls behind; the oldest waiting lines are dropped.");
    }
  }
  queue.push_back({std::string(text), interrupt, false});
  worker_->changed.notify_all();
}

void BackgroundSpeechOutput::stop() {
  if (!check_worker()) return;
  std::lock_guard lock(worker_->mutex);
  worker_->queue.clear();
  worker_->queue.push_back({{}, false, true});
  worker_->changed.notify_all();
}

}  // namespace corvanta
