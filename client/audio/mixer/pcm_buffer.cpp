// The decoded samples: the budget they count against, a sound's buffer, a stream's window.
#include "client/audio/mixer/pcm_decoder.hpp"

#include <new>

namespace corvanta::audio {
namespace {

std::atomic<std::uint64_t> decoded_bytes_held{0};

}  // namespace

bool DecodedBudget::take(std::uint64_t bytes) {
  std::uint64_t held = decoded_bytes_held.load(std::memory_order_relaxed);
  do {
    if (held + bytes > DECODED_BUDGET_BYTES) return false;
  } while (!decoded_bytes_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void DecodedBudget::give_back(std::uint64_t bytes) { decoded_bytes_held.fetch_sub(bytes, std::memory_order_relaxed); }

std::uint64_t DecodedBudget::held() { return decoded_bytes_held.load(std::memory_order_relaxed); }

PcmBuffer::PcmBuffer(int channel_count, int rate, int own_rate, std::uint64_t capacity_frames, bool hold_samples)
    : channels(channel_count),
      sample_rate(rate),
      file_rate(own_rate),
      capacity_(capacity_frames),
      holds_samples_(hold_samples) {
  const std::uint64_t count = hold_samples ? capacity_frames * static_cast<std::uint64_t>(channel_count) : 0;
  if (!DecodedBudget::take(count * sizeof(float))) throw std::bad_alloc();
  charged_ = count * sizeof(float);
  try {
    samples_.reset(new float[std::max<std::uint64_t>(1, count)]);
  } catch (...) {
    DecodedBudget::give_back(charged_);
    throw;
  }
}

PcmBuffer::~PcmBuffer() { DecodedBudget::give_back(charged_); }

PcmWindow::PcmWindow(int channel_count, std::uint64_t frame_count) : channels(channel_count), frames(frame_count) {
  const std::uint64_t bytes = frame_count * static_cast<std::uint64_t>(channel_count) * sizeof(float);
  if (!DecodedBudget::take(bytes)) throw std::bad_alloc();
  try {
    ring_.reset(new float[frame_count * static_cast<std::uint64_t>(channel_count)]());
  } catch (...) {
    DecodedBudget::give_back(bytes);
    throw;
  }
}

PcmWindow::~PcmWindow() { DecodedBudget::give_back(frames * static_cast<std::uint64_t>(channels) * sizeof(float)); }

}  // namespace corvanta::audio
