#include "client/audio/mixer/pcm_decoder.hpp"

#include <chrono>

namespace corvanta::audio {

PcmDecodeQueue::PcmDecodeQueue() : thread_([this] { run(); }) {}

PcmDecodeQueue::~PcmDecodeQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (auto& job : jobs_) job->abandon();
}

void PcmDecodeQueue::add(std::unique_ptr<PcmDecodeJob> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    job->abandon();
    return;
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  wake_.notify_one();
}

void PcmDecodeQueue::abandon_all() {
  std::lock_guard lock(mutex_);
  for (auto& job : jobs_) job->abandon();
  jobs_.clear();
}

void PcmDecodeQueue::run() {
  constexpr std::uint64_t TURN_FRAMES = 16384;
  // Windows that are full have nothing to do: after a round of such turns the thread
  // rests a little, or until new work comes.
  constexpr auto REST = std::chrono::milliseconds(5);
  std::size_t idle_turns = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    if (idle_turns >= jobs_.size()) {
      idle_turns = 0;
      wake_.wait_for(lock, REST);
      if (stopping_) return;
      if (jobs_.empty()) continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    bool progressed = false;
    try {
      // Nobody plays the sound any more: drop the rest.
      if (job->unused()) {
        job->abandon();
      } else {
        progressed = job->step(TURN_FRAMES);
      }
    } catch (...) {
      job->abandon();
    }
    lock.lock();
    idle_turns = progressed ? 0 : idle_turns + 1;
    if (!job->finished()) jobs_.push_back(std::move(job));
  }
}

}  // namespace corvanta::audio
