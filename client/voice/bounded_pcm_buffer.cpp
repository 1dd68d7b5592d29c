#include "client/voice/bounded_pcm_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "client/voice/pcm.hpp"

namespace corvanta::voice {

BoundedPcmBuffer::BoundedPcmBuffer(VolumeGetter volume, std::size_t max_bytes, std::size_t frame_bytes,
                                   std::size_t startup_bytes, std::size_t idle_reset_bytes, std::size_t backlog_bytes,
                                   std::size_t backlog_window_bytes, std::size_t backlog_keep_bytes)
    : volume_(std::move(volume)), frame_bytes_(frame_bytes) {
  if (frame_bytes < 2) throw std::invalid_argument("frame_bytes must hold at least one PCM sample");
  max_bytes_ = max_bytes / frame_bytes * frame_bytes;
  if (max_bytes_ < frame_bytes) throw std::invalid_argument("max_bytes must hold at least one PCM frame");
  startup_bytes_ = std::min(startup_bytes / frame_bytes * frame_bytes, max_bytes_);
  idle_reset_bytes_ = idle_reset_bytes / frame_bytes * frame_bytes;
  backlog_bytes_ = backlog_bytes / frame_bytes * frame_bytes;
  backlog_window_bytes_ = backlog_window_bytes / frame_bytes * frame_bytes;
  if (backlog_window_bytes_ == 0) backlog_bytes_ = 0;
  backlog_keep_bytes_ = backlog_keep_bytes == KEEP_STARTUP
                            ? startup_bytes_
                            : std::min(backlog_keep_bytes / frame_bytes * frame_bytes, max_bytes_);
  window_low_ = max_bytes_;
  keep_ = backlog_keep_bytes_;
  since_trim_ = backlog_window_bytes_;
  playout_started_ = startup_bytes_ == 0;
  ring_.resize(max_bytes_);
}

void BoundedPcmBuffer::drop_front(std::size_t bytes) {
  bytes = std::min(bytes, size_);
  start_ = (start_ + bytes) % max_bytes_;
  size_ -= bytes;
}

void BoundedPcmBuffer::copy_in(const std::uint8_t* data, std::size_t bytes) {
  const std::size_t end = (start_ + size_) % max_bytes_;
  const std::size_t first = std::min(bytes, max_bytes_ - end);
  std::memcpy(ring_.data() + end, data, first);
  std::memcpy(ring_.data(), data + first, bytes - first);
  size_ += bytes;
}

void BoundedPcmBuffer::trim_to(std::size_t keep) {
  if (size_ <= keep) return;
  trimmed_ += size_ - keep;
  drop_front(size_ - keep);
}

// Called after a read that played `played` bytes and found `missing` too few.
void BoundedPcmBuffer::watch_backlog(std::size_t played, std::size_t missing) {
  if (backlog_bytes_ == 0) return;
  if (missing > 0 && since_trim_ < backlog_window_bytes_) {
    keep_ = std::min(max_bytes_, keep_ + (missing + frame_bytes_ - 1) / frame_bytes_ * frame_bytes_);
  }
  since_trim_ = std::min(since_trim_ + played, backlog_window_bytes_);
  window_low_ = std::min(window_low_, size_);
  window_played_ += played;
  if (window_played_ < backlog_window_bytes_) return;
  if (window_low_ > std::max(backlog_bytes_, keep_)) {
    trim_to(size_ - (window_low_ - keep_));
    since_trim_ = 0;
  }
  window_low_ = max_bytes_;
  window_played_ = 0;
}

void BoundedPcmBuffer::start_playout(std::size_t wanted) {
  playout_started_ = true;
  short_before_ = false;
  // What piled up before the first read (a device that started late) is not played.
  trim_to(std::max(startup_bytes_, wanted));
  window_low_ = max_bytes_;
  window_played_ = 0;
  keep_ = backlog_keep_bytes_;
  since_trim_ = backlog_window_bytes_;
}

void BoundedPcmBuffer::extend(std::span<const std::uint8_t> pcm) {
  std::size_t bytes = pcm.size() / frame_bytes_ * frame_bytes_;
  if (bytes == 0) return;
  const std::uint8_t* data = pcm.data();
  if (bytes > max_bytes_) {
    data += bytes - max_bytes_;
    bytes = max_bytes_;
  }
  const double gain = volume_ ? volume_() : 1.0;
  std::vector<std::uint8_t> scaled;
  if (gain != 1.0) {
    scaled.assign(data, data + bytes);
    apply_pcm_gain(scaled, gain);
    data = scaled.data();
  }
  std::lock_guard lock(mutex_);
  if (size_ + bytes > max_bytes_) {
    const std::size_t excess = size_ + bytes - max_bytes_;
    drop_front((excess + frame_bytes_ - 1) / frame_bytes_ * frame_bytes_);
  }
  copy_in(data, bytes);
}

std::size_t BoundedPcmBuffer::read(std::span<std::uint8_t> out) {
  const std::size_t wanted = out.size() / frame_bytes_ * frame_bytes_;
  if (wanted == 0) return 0;
  std::lock_guard lock(mutex_);
  if (!playout_started_) {
    if (size_ < std::max(startup_bytes_, wanted)) return 0;
    start_playout(wanted);
  }
  const std::size_t take = std::min(wanted, size_) / frame_bytes_ * frame_bytes_;
  if (take > 0) {
    const std::size_t first = std::min(take, max_bytes_ - start_);
    std::memcpy(out.data(), ring_.data() + start_, first);
    std::memcpy(out.data() + first, ring_.data(), take - first);
    drop_front(take);
    idle_bytes_ = 0;
  } else if (idle_reset_bytes_ != 0) {
    idle_bytes_ = std::min(idle_bytes_ + wanted, idle_reset_bytes_);
    if (idle_bytes_ >= idle_reset_bytes_) playout_started_ = false;
  }
  watch_backlog(take, wanted - take);
  starved_ += wanted - take;
  if (take < wanted && !short_before_) ++gaps_;
  short_before_ = take < wanted;
  return take;
}

std::vector<std::uint8_t> BoundedPcmBuffer::read(std::size_t max_bytes) {
  std::vector<std::uint8_t> out(max_bytes);
  out.resize(read(std::span<std::uint8_t>(out)));
  return out;
}

std::size_t BoundedPcmBuffer::length() const {
  std::lock_guard lock(mutex_);
  return size_;
}

std::size_t BoundedPcmBuffer::backlog_keep_bytes() const {
  std::lock_guard lock(mutex_);
  return keep_;
}

std::size_t BoundedPcmBuffer::starved_bytes() const {
  std::lock_guard lock(mutex_);
  return starved_;
}

std::size_t BoundedPcmBuffer::gaps() const {
  std::lock_guard lock(mutex_);
  return gaps_;
}

std::size_t BoundedPcmBuffer::trimmed_bytes() const {
  std::lock_guard lock(mutex_);
  return trimmed_;
}

void BoundedPcmBuffer::clear() {
  std::lock_guard lock(mutex_);
  start_ = 0;
  size_ = 0;
  idle_bytes_ = 0;
  short_before_ = false;
  window_low_ = max_bytes_;
  window_played_ = 0;
  keep_ = backlog_keep_bytes_;
  since_trim_ = backlog_window_bytes_;
  playout_started_ = startup_bytes_ == 0;
}

}  // namespace corvanta::voice
