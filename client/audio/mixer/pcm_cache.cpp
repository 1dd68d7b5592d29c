#include "client/audio/mixer/pcm_decoder.hpp"

#include "client/audio/mixer/frame_source.hpp"
#include "client/audio/mixer/seam_copies.hpp"

#include <new>

namespace corvanta::audio {

using decoding::make_seams;
using decoding::open_checked;
using decoding::output_frames;

std::shared_ptr<const PcmBuffer> PcmCache::get(const Bytes& bytes, int output_rate, PcmDecodeQueue& queue,
                                               MixerStatus& status, std::shared_ptr<PcmWindow>& window,
                                               std::uint64_t primed_ms) {
  window.reset();
  const void* key = bytes.get();
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // The same address may belong to a newer buffer once the old one is gone, so the
    // entry counts only while its own buffer is alive and is this one.
    if (it != entries_.end() && it->second.bytes.lock() == bytes) {
      if (auto pcm = it->second.pcm.lock(); pcm && pcm->sample_rate == output_rate && !pcm->truncated()) {
        status = MixerStatus{};
        return pcm;
      }
    }
  }
  std::uint64_t length = 0;
  {
    auto source = open_checked(bytes, status);
    if (!source) return nullptr;
    length = output_frames(*source, output_rate);
    if (length > STREAMED_ABOVE_SECONDS * static_cast<std::uint64_t>(output_rate)) {
      try {
        auto sound = std::make_shared<PcmBuffer>(source->channels, output_rate, source->rate, length, false);
        make_seams(bytes, output_rate, *sound);
        window =
            std::make_shared<PcmWindow>(source->channels, WINDOW_SECONDS * static_cast<std::uint64_t>(output_rate));
        auto job = PcmDecodeJob::start_window(bytes, sound, window, status, primed_ms);
        if (!job) {
          window.reset();
          return nullptr;
        }
        queue.add(std::move(job));
        return sound;
      } catch (const std::bad_alloc&) {
        window.reset();
        status = MixerStatus{MixerError::memory, "past the budget for decoded sound"};
        return nullptr;
      }
    }
  }
  auto job = PcmDecodeJob::start(bytes, output_rate, status, primed_ms);
  if (!job) return nullptr;
  std::shared_ptr<const PcmBuffer> pcm = job->pcm();
  if (!job->finished()) queue.add(std::move(job));
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const auto& entry) { return entry.second.pcm.expired() || entry.second.bytes.expired(); });
  entries_[key] = Entry{bytes, pcm};
  return pcm;
}

void PcmCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace corvanta::audio
