#pragma once
// How PortAudio's input callback wakes the voice loop: a system object the loop can
// wait on (an eventfd on Linux, an event on Windows), set from the callback without
// waiting, allocating or taking a lock.
// Thread: signal() from any thread; everything else on the loop that owns it.

#include "client/voice/voice_task.hpp"

#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>

namespace corvanta::voice {

class LoopWake {
 public:
  explicit LoopWake(const LoopExecutor& executor);
  ~LoopWake();
  LoopWake(const LoopWake&) = delete;
  LoopWake& operator=(const LoopWake&) = delete;

  // False when the system gave no object to wait on; nothing can wait then.
  bool valid() const;
  // Sets the wake-up; false when the system refused. Never waits or allocates.
  bool signal();
  // Forgets a wake-up that came while nobody waited.
  void clear();
  // `handler` runs on the loop once the wake-up is set, or with an error when the wait
  // is cancelled. One wait at a time.
  void async_wait(std::function<void(const boost::system::error_code&)> handler);
  void cancel();
  LoopExecutor get_executor() const;

 private:
  struct Waitable;
  std::unique_ptr<Waitable> waitable_;
};

}  // namespace corvanta::voice
