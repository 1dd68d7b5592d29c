#pragma once
// A single-producer, single-consumer ring of fixed-size slots that keeps the newest
// frames when its consumer falls behind.
//
// It holds `capacity` frames in the sense that matters: whatever is taken out is at
// most the newest `capacity` frames put in, so a consumer that stalls loses the oldest
// audio and what it hands on stays current. The producer never waits, never allocates
// and never takes a lock: it writes into a free slot of a larger store (`storage`
// slots) and only when that store is full does it drop the frame it brings. The
// consumer does the dropping of old frames when it takes one.
//
// Thread: push() from one producer thread (a device callback); pop() from one
// consumer thread; discard() and the counters from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace corvanta::voice {

template <typename Slot>
class LatestFramesRing {
 public:
  LatestFramesRing(std::size_t capacity, std::size_t storage) : capacity_(capacity), slots_(storage) {
    if (capacity < 1) throw std::invalid_argument("capacity must be positive");
    if (storage < capacity) throw std::invalid_argument("storage must hold the capacity");
  }

  // `fill(Slot&)` writes the frame in place. False when the frame was dropped.
  template <typename Fill>
  bool push(Fill&& fill) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    if (head - tail >= slots_.size()) {
      overruns_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    fill(slots_[head % slots_.size()]);
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // `take(const Slot&)` reads the oldest frame still wanted. False when there is none.
  template <typename Take>
  bool pop(Take&& take) {
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    const std::uint64_t discard_to = discard_to_.load(std::memory_order_acquire);
    if (discard_to > tail) tail = std::min(discard_to, head);
    if (head - tail > capacity_) {
      dropped_.fetch_add(head - tail - capacity_, std::memory_order_relaxed);
      tail = head - capacity_;
    }
    if (tail == head) {
      tail_.store(tail, std::memory_order_release);
      return false;
    }
    take(slots_[tail % slots_.size()]);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Everything put in so far is no longer taken out (the consumer skips it).
  void discard() {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    std::uint64_t seen = discard_to_.load(std::memory_order_relaxed);
    while (seen < head && !discard_to_.compare_exchange_weak(seen, head, std::memory_order_acq_rel)) {
    }
  }

  // Frames waiting, at most `capacity`.
  std::size_t size() const {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    std::uint64_t tail = std::max(tail_.load(std::memory_order_acquire), discard_to_.load(std::memory_order_acquire));
    if (tail > head) tail = head;
    return static_cast<std::size_t>(std::min<std::uint64_t>(head - tail, capacity_));
  }
  std::size_t capacity() const { return capacity_; }
  // Old frames skipped by the consumer, and new frames refused by a full store.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  std::uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

 private:
  const std::size_t capacity_;
  std::vector<Slot> slots_;
  std::atomic<std::uint64_t> head_{0};        // written by the producer
  std::atomic<std::uint64_t> tail_{0};        // written by the consumer
  std::atomic<std::uint64_t> discard_to_{0};  // frames below this are skipped
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> overruns_{0};
};

}  // namespace corvanta::voice
