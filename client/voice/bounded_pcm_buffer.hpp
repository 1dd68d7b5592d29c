#pragma once
// The playback buffer of one remote voice: interleaved 16-bit PCM, first in first out,
// with a latency cap. The voice loop appends decoded audio (applying the voice volume
// as it arrives); the output callback reads whole sample frames from it.
//
// Playout waits until `startup_bytes` (or the block asked for, when larger) is
// buffered, so a new or starved voice starts cleanly; after `idle_reset_bytes` of
// requests found nothing it waits for the startup amount again. Appending more than
// the cap drops the oldest audio.
//
// The delay of a voice is what stays buffered, so it is kept small: playout starts
// with at most the startup amount (or the block asked for), dropping older audio that
// piled up before the device first read, and when every read over
// `backlog_window_bytes` of playout left more than `backlog_bytes` behind, that
// standing audio is dropped so that the window's lowest point would have left only
// the kept amount (`backlog_keep_bytes`). Without it a voice that once filled the
// buffer would stay the whole cap behind for good, and where playout settled by
// chance (arrivals and device reads meet at any phase) would decide its delay.
// A trim followed within a window by a read that found too little cut into what the
// voice's uneven timing needs: the kept amount then grows by what was missing (so it
// settles at what that voice's timing has shown it needs) until playout starts afresh.
//
// Thread: extend() and clear() on the voice loop, read() on the output callback
// thread, length() anywhere. One short mutex guards the state; the store is allocated
// once at construction, so neither side allocates while holding it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace corvanta::voice {

class BoundedPcmBuffer {
 public:
  using VolumeGetter = std::function<double()>;

  // Fails with std::invalid_argument ("frame_bytes must hold at least one PCM sample",
  // "max_bytes must hold at least one PCM frame").
  // A `backlog_bytes` or `backlog_window_bytes` of 0 never trims a backlog.
  // A trim leaves `backlog_keep_bytes` at the window's low point (the startup amount
  // when not given).
  static constexpr std::size_t KEEP_STARTUP = static_cast<std::size_t>(-1);
  BoundedPcmBuffer(VolumeGetter volume, std::size_t max_bytes, std::size_t frame_bytes, std::size_t startup_bytes = 0,
                   std::size_t idle_reset_bytes = 0, std::size_t backlog_bytes = 0,
                   std::size_t backlog_window_bytes = 0, std::size_t backlog_keep_bytes = KEEP_STARTUP);

  void extend(std::span<const std::uint8_t> pcm);
  // Takes up to `out.size()` bytes (whole frames) into `out`; returns how many.
  // Allocates nothing.
  std::size_t read(std::span<std::uint8_t> out);
  // The same, as a new vector (for callers off the audio thread).
  std::vector<std::uint8_t> read(std::size_t max_bytes);
  std::size_t length() const;
  void clear();

  std::size_t max_bytes() const { return max_bytes_; }
  std::size_t frame_bytes() const { return frame_bytes_; }
  std::size_t startup_bytes() const { return startup_bytes_; }
  std::size_t idle_reset_bytes() const { return idle_reset_bytes_; }
  std::size_t backlog_bytes() const { return backlog_bytes_; }
  // What a trim leaves at the window's lowest point now.
  std::size_t backlog_keep_bytes() const;
  // Bytes dropped so far to keep the delay down (at playout start or as a backlog).
  std::size_t trimmed_bytes() const;
  // Bytes the device asked for during playout that were not there (heard as a gap).
  std::size_t starved_bytes() const;
  // How many times playout ran short: each run of reads that found too little is one.
  std::size_t gaps() const;

 private:
  void drop_front(std::size_t bytes);
  void copy_in(const std::uint8_t* data, std::size_t bytes);
  void trim_to(std::size_t keep);
  void watch_backlog(std::size_t played, std::size_t missing);
  void start_playout(std::size_t wanted);

  VolumeGetter volume_;
  std::size_t frame_bytes_;
  std::size_t max_bytes_;
  std::size_t startup_bytes_;
  std::size_t idle_reset_bytes_;
  std::size_t backlog_bytes_;
  std::size_t backlog_window_bytes_;
  std::size_t backlog_keep_bytes_;
  std::size_t keep_ = 0;  // the kept amount as it has grown

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> ring_;  // max_bytes_ long
  std::size_t start_ = 0;           // where the oldest byte is
  std::size_t size_ = 0;            // bytes buffered
  std::size_t idle_bytes_ = 0;
  bool playout_started_;
  // The least left behind by a read in the current backlog window, and its playout so far.
  std::size_t window_low_ = 0;
  std::size_t window_played_ = 0;
  // Playout since the last trim, counted up to a window.
  std::size_t since_trim_;
  std::size_t trimmed_ = 0;
  std::size_t starved_ = 0;
  std::size_t gaps_ = 0;
  bool short_before_ = false;  // the last read during playout found too little
};

}  // namespace corvanta::voice
