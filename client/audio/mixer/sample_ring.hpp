#pragma once
// A single-producer, single-consumer ring of float samples with a fixed capacity.
//
// Threads: push() only from the producer (the device thread), pop() only from the
// consumer; neither ever blocks or allocates. The storage is allocated at construction.

#include <atomic>
#include <cstddef>
#include <vector>

namespace corvanta::audio {

class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : storage_(capacity + 1) {}

  // Writes all of `count` samples or none of them; false when they do not fit.
  bool push(const float* samples, std::size_t count) {
    std::size_t head = head_.load(std::memory_order_relaxed);
    std::size_t tail = tail_.load(std::memory_order_acquire);
    std::size_t size = storage_.size();
    std::size_t used = head >= tail ? head - tail : size - tail + head;
    if (count > size - 1 - used) return false;
    for (std::size_t i = 0; i < count; ++i) {
      storage_[head] = samples[i];
      head = head + 1 == size ? 0 : head + 1;
    }
    head_.store(head, std::memory_order_release);
    return true;
  }

  // Samples waiting to be read (exact for the producer's and the consumer's own view).
  std::size_t readable() const {
    std::size_t head = head_.load(std::memory_order_acquire);
    std::size_t tail = tail_.load(std::memory_order_acquire);
    return head >= tail ? head - tail : storage_.size() - tail + head;
  }

  // Reads up to `count` samples; returns how many.
  std::size_t pop(float* out, std::size_t count) {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    std::size_t head = head_.load(std::memory_order_acquire);
    std::size_t size = storage_.size();
    std::size_t n = 0;
    while (n < count && tail != head) {
      out[n++] = storage_[tail];
      tail = tail + 1 == size ? 0 : tail + 1;
    }
    tail_.store(tail, std::memory_order_release);
    return n;
  }

 private:
  std::vector<float> storage_;
  std::atomic<std::size_t> head_{0};  // written by the producer
  std::atomic<std::size_t> tail_{0};  // written by the consumer
};

}  // namespace corvanta::audio
