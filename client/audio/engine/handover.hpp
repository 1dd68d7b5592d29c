#pragma once
// The hand-over of one stream to the next at the sample the first one ends (an intro to
// its loop, a loop to its boundary outro).
// Threads: fire() runs on the mixing thread and takes no lock; cancel() and the queries
// from any thread: one atomic state decides which of fire and cancel came first.

#include "client/audio/mixer/mixer.hpp"

#include <atomic>
#include <memory>

namespace corvanta::audio::detail {

// A stream waiting to take over from another at the sample the other's end is mixed (a
// loop after its intro, a boundary outro after its loop). The mixing thread starts it
// itself, lock-free; the engine may call it off until then.
class Handover {
 public:
  // `stop_calls_off`: a stop of the source calls it off (an intro's loop); otherwise the
  // stream still takes over and the stop's fade carries on over it (a boundary outro).
  Handover(std::shared_ptr<Stream> next, bool stop_calls_off)
      : next_(std::move(next)), stop_calls_off_(stop_calls_off) {}
  const std::shared_ptr<Stream>& next() const { return next_; }
  bool stop_calls_off() const { return stop_calls_off_; }
  // Mixing thread (or whoever sees the end first): starts the stream unless called off.
  void fire() {
    int expected = ARMED;
    if (state_.compare_exchange_strong(expected, FIRED, std::memory_order_acq_rel) && next_) next_->play();
  }
  // Calls it off; false when it has fired already.
  bool cancel() {
    int expected = ARMED;
    return state_.compare_exchange_strong(expected, CANCELLED, std::memory_order_acq_rel) || expected == CANCELLED;
  }
  bool armed() const { return state_.load(std::memory_order_acquire) == ARMED; }
  bool fired() const { return state_.load(std::memory_order_acquire) == FIRED; }

 private:
  enum : int { ARMED, FIRED, CANCELLED };
  std::shared_ptr<Stream> next_;
  const bool stop_calls_off_;
  std::atomic<int> state_{ARMED};
};

// A hand-over's start: runs once, whichever caller (the end notification, a poll)
// comes first. Lock-free.
class Once {
 public:
  bool claim() { return !done_.exchange(true); }

 private:
  std::atomic<bool> done_{false};
};

}  // namespace corvanta::audio::detail
