#pragma once
// The game's final mix as it leaves the mixer, for a reader that must know what the
// speakers play besides its own sound: the microphone's echo canceller, so that the
// game's music and ambience do not reach the other players through the microphone.
//
// Nothing is kept while no reader is attached. What the reader takes is the oldest
// audio held; it drops what stands beyond the amount it asks to keep, so it stays
// current when it falls behind, and when it stops reading the mixer's pushes beyond
// the capacity are dropped (never waited for).
//
// Thread: push() from the mixing thread only; attach(), detach() and take() from one
// reader thread at a time. Lock-free and without allocation after construction.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvanta::audio {

class MixTap {
 public:
  static constexpr std::size_t CHANNELS = 2;
  static constexpr std::size_t CAPACITY_FRAMES = 9600;  // 200 ms at 48 kHz

  // The process-wide tap of the one mixer.
  static MixTap& instance() {
    static MixTap tap;
    return tap;
  }

  // The mixing thread: `frames` interleaved stereo frames just mixed at `sample_rate`.
  void push(const float* stereo, std::size_t frames, int sample_rate) noexcept {
    if (readers_.load(std::memory_order_acquire) == 0) return;
    sample_rate_.store(sample_rate, std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t room = CAPACITY_FRAMES - static_cast<std::size_t>(head - tail);
    const std::size_t taken = std::min(frames, room);
    for (std::size_t i = 0; i < taken; ++i) {
      const std::size_t cell = static_cast<std::size_t>((head + i) % CAPACITY_FRAMES) * CHANNELS;
      samples_[cell] = stereo[i * CHANNELS];
      samples_[cell + 1] = stereo[i * CHANNELS + 1];
    }
    head_.store(head + taken, std::memory_order_release);
  }

  void attach() noexcept { readers_.fetch_add(1, std::memory_order_acq_rel); }
  void detach() noexcept { readers_.fetch_sub(1, std::memory_order_acq_rel); }

  // The reader: first drops what stands beyond `keep_frames`, then takes up to `frames`
  // of the oldest frames into `stereo`. Returns the frames taken.
  std::size_t take(float* stereo, std::size_t frames, std::size_t keep_frames) noexcept {
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (head - tail > keep_frames) tail = head - keep_frames;
    const std::size_t taken = std::min(frames, static_cast<std::size_t>(head - tail));
    for (std::size_t i = 0; i < taken; ++i) {
      const std::size_t cell = static_cast<std::size_t>((tail + i) % CAPACITY_FRAMES) * CHANNELS;
      stereo[i * CHANNELS] = samples_[cell];
      stereo[i * CHANNELS + 1] = samples_[cell + 1];
    }
    tail_.store(tail + taken, std::memory_order_release);
    return taken;
  }

  // The rate of what was pushed last (0 before anything was).
  int sample_rate() const noexcept { return sample_rate_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> readers_{0};
  std::atomic<int> sample_rate_{0};
  std::atomic<std::uint64_t> head_{0};  // frames pushed so far
  std::atomic<std::uint64_t> tail_{0};  // frames taken or dropped so far
  std::array<float, CAPACITY_FRAMES * CHANNELS> samples_{};
};

}  // namespace corvanta::audio
