#pragma once
// A single-producer, single-consumer ring of fixed-size frames that keeps the newest
// `capacity` frames when its consumer falls behind: the oldest are lost, never the
// newest.
//
// The producer never waits, never allocates and never takes a lock; it always writes
// the next cell, overwriting the oldest when the consumer lags by the whole store.
// Each cell carries a sequence number (a seqlock), so the consumer recognises a frame
// that was overwritten before or while it read it and skips it. The frame's bytes are
// stored as atomic words, so the two sides never race on plain memory.
//
// Thread: push() from one producer thread (a device callback); pop() from one
// consumer thread; discard(), size() and dropped() from any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace corvanta::voice {

template <typename Frame>
class LatestFramesRing {
  static_assert(std::is_trivially_copyable_v<Frame>);
  static constexpr std::size_t WORDS = (sizeof(Frame) + 7) / 8;

 public:
  // Fails with std::invalid_argument ("capacity must be positive").
  explicit LatestFramesRing(std::size_t capacity) : capacity_(capacity), storage_(capacity * 2) {
    if (capacity < 1) throw std::invalid_argument("capacity must be positive");
    cells_ = std::make_unique<Cell[]>(storage_);
  }

  void push(const Frame& frame) {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    Cell& cell = cells_[head % storage_];
    cell.sequence.store(2 * head + 1, std::memory_order_relaxed);  // odd: being written
    std::uint64_t words[WORDS] = {};
    std::memcpy(words, &frame, sizeof(Frame));
    // Release on each word: a reader that sees a new word also sees the odd sequence.
    for (std::size_t i = 0; i < WORDS; ++i) cell.words[i].store(words[i], std::memory_order_release);
    cell.sequence.store(2 * head + 2, std::memory_order_release);
    head_.store(head + 1, std::memory_order_release);
  }

  // The oldest frame still wanted, into `out`. False when there is none.
  bool pop(Frame& out) {
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    while (true) {
      const std::uint64_t head = head_.load(std::memory_order_acquire);
      const std::uint64_t discard_to = std::min(discard_to_.load(std::memory_order_acquire), head);
      if (discard_to > tail) tail = discard_to;
      if (head - tail > capacity_) {
        dropped_.fetch_add(head - tail - capacity_, std::memory_order_relaxed);
        tail = head - capacity_;
      }
      if (tail == head) {
        tail_.store(tail, std::memory_order_release);
        return false;
      }
      Cell& cell = cells_[tail % storage_];
      const std::uint64_t before = cell.sequence.load(std::memory_order_acquire);
      std::uint64_t words[WORDS];
      // Acquire on each word keeps the second look at the sequence after the reads.
      for (std::size_t i = 0; i < WORDS; ++i) words[i] = cell.words[i].load(std::memory_order_acquire);
      const std::uint64_t after = cell.sequence.load(std::memory_order_relaxed);
      if (before != 2 * tail + 2 || after != before) {
        // Overwritten by a newer frame: this one is lost, the newer ones follow.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        ++tail;
        continue;
      }
      std::memcpy(&out, words, sizeof(Frame));
      tail_.store(tail + 1, std::memory_order_release);
      return true;
    }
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
  // Old frames the consumer never got.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Cell {
    std::atomic<std::uint64_t> sequence{0};
    std::array<std::atomic<std::uint64_t>, WORDS> words{};
  };

  const std::size_t capacity_;
  const std::size_t storage_;
  std::unique_ptr<Cell[]> cells_;
  std::atomic<std::uint64_t> head_{0};        // written by the producer
  std::atomic<std::uint64_t> tail_{0};        // written by the consumer
  std::atomic<std::uint64_t> discard_to_{0};  // frames below this are skipped
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace corvanta::voice
