// The decoding jobs: a whole sound into its PcmBuffer, and a streamed sound into one
// stream's PcmWindow, pass after pass.
#include "client/audio/mixer/pcm_decoder.hpp"

#include "client/audio/mixer/frame_source.hpp"
#include "client/audio/mixer/rate_conversion.hpp"
#include "client/audio/mixer/seam_copies.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace corvanta::audio {
namespace {

using decoding::failure;
using decoding::FrameSource;
using decoding::make_seams;
using decoding::open_checked;
using decoding::RateConversion;
using decoding::READ_FRAMES;

// Decodes a FrameSource into its PcmBuffer, converting the rate on the way when needed.
class StreamingDecodeJob final : public PcmDecodeJob {
 public:
  StreamingDecodeJob(Bytes bytes, std::unique_ptr<FrameSource> source, int output_rate)
      : bytes_(std::move(bytes)), source_(std::move(source)) {
    std::uint64_t frames = source_->total_frames;
    if (source_->rate != output_rate) {
      conversion_ =
          std::make_unique<RateConversion>(static_cast<std::size_t>(source_->channels), source_->rate, output_rate);
      frames = (frames * static_cast<std::uint64_t>(output_rate) + static_cast<std::uint64_t>(source_->rate) - 1) /
               static_cast<std::uint64_t>(source_->rate);
    }
    pcm_ = std::make_shared<PcmBuffer>(source_->channels, output_rate, source_->rate, frames);
  }

  bool converter_ok() const { return !conversion_ || conversion_->ok(); }

  bool step(std::uint64_t frames) override {
    if (finished()) return false;
    std::uint64_t goal = std::min(pcm_->capacity_frames(), written_ + frames);
    while (written_ < goal) {
      float* dest = pcm_->writable() + written_ * static_cast<std::size_t>(pcm_->channels);
      const std::uint64_t made = conversion_ ? conversion_->convert(*source_, source_done_, dest, goal - written_)
                                             : copy(dest, goal - written_);
      // The end of the file (or damaged data).
      if (made == 0) {
        finish();
        return true;
      }
      written_ += made;
      pcm_->publish(written_);
    }
    if (written_ >= pcm_->capacity_frames()) finish();
    return true;
  }

 private:
  std::uint64_t copy(float* dest, std::uint64_t n) {
    long got = source_->read(dest, static_cast<long>(std::min<std::uint64_t>(n, READ_FRAMES)));
    return got > 0 ? static_cast<std::uint64_t>(got) : 0;
  }

  void finish() {
    pcm_->publish(written_);
    pcm_->mark_complete();
    source_.reset();  // the decoder's own memory goes now, not with the last stream
    conversion_.reset();
  }

  Bytes bytes_;  // the decoder reads from these bytes until it is done
  std::unique_ptr<FrameSource> source_;
  std::unique_ptr<RateConversion> conversion_;
  bool source_done_ = false;
  std::uint64_t written_ = 0;
};

// Decodes a streamed sound into one stream's window, pass after pass, each pass exactly
// the sound's length (a file that ends early is made up with silence), converting the
// rate on the way when needed, never more than the window holds ahead of playback.
class WindowDecodeJob final : public PcmDecodeJob {
 public:
  WindowDecodeJob(Bytes bytes, std::unique_ptr<FrameSource> source, std::shared_ptr<const PcmBuffer> sound,
                  std::shared_ptr<PcmWindow> window)
      : bytes_(std::move(bytes)),
        source_(std::move(source)),
        sound_(std::move(sound)),
        window_(std::move(window)),
        channels_(static_cast<std::size_t>(source_->channels)),
        length_(sound_->capacity_frames()) {
    if (source_->rate != sound_->sample_rate) {
      conversion_ = std::make_unique<RateConversion>(channels_, source_->rate, sound_->sample_rate);
    }
    start_pass(false);
  }

  bool converter_ok() const { return !conversion_ || conversion_->ok(); }
  bool finished() const override { return gone_; }
  bool unused() const override { return window_.use_count() == 1; }
  void abandon() override { gone_ = true; }

  bool step(std::uint64_t frames) override {
    if (gone_) return false;
    bool progressed = false;
    const std::uint32_t asked = window_->restart_asked.load(std::memory_order_acquire);
    if (asked != seen_restart_) {
      seen_restart_ = asked;
      floor_ = written_;
      start_pass(true);
      window_->restart_at.store(written_, std::memory_order_relaxed);
      window_->restart_done.store(asked, std::memory_order_release);
      progressed = true;
    }
    while (frames > 0) {
      const std::uint64_t keep_from = std::max(window_->consumed.load(std::memory_order_acquire), floor_);
      const std::uint64_t held = written_ > keep_from ? written_ - keep_from : 0;
      if (held >= window_->frames) break;
      if (pass_written_ >= length_) start_pass(true);
      const std::uint64_t n =
          std::min({window_->frames - held, frames, length_ - pass_written_, window_->stretch(written_)});
      const std::uint64_t made = produce(window_->slot(written_), n);
      written_ += made;
      pass_written_ += made;
      frames -= std::min(frames, made);
      window_->written.store(written_, std::memory_order_release);
      progressed = true;
    }
    return progressed;
  }

 private:
  void start_pass(bool seek) {
    source_done_ = seek && !source_->seek(0);
    pass_written_ = 0;
    if (conversion_) conversion_->restart();
  }

  // Writes up to `n` frames (at least one) into `dest`.
  std::uint64_t produce(float* dest, std::uint64_t n) {
    if (conversion_) {
      if (const std::uint64_t made = conversion_->convert(*source_, source_done_, dest, n)) return made;
    } else if (!source_done_) {
      long got = source_->read(dest, static_cast<long>(std::min<std::uint64_t>(n, READ_FRAMES)));
      if (got > 0) return static_cast<std::uint64_t>(got);
      source_done_ = true;
    }
    // The file gave out before its length: silence to the end of the pass.
    std::fill(dest, dest + n * channels_, 0.0f);
    return n;
  }

  Bytes bytes_;
  std::unique_ptr<FrameSource> source_;
  std::shared_ptr<const PcmBuffer> sound_;
  std::shared_ptr<PcmWindow> window_;
  const std::size_t channels_;
  const std::uint64_t length_;
  std::unique_ptr<RateConversion> conversion_;
  bool source_done_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t pass_written_ = 0;
  std::uint64_t floor_ = 0;  // frames before a restart are no longer read
  std::uint32_t seen_restart_ = 0;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<PcmDecodeJob> PcmDecodeJob::start_window(Bytes bytes, std::shared_ptr<const PcmBuffer> sound,
                                                         std::shared_ptr<PcmWindow> window, MixerStatus& status,
                                                         std::uint64_t primed_ms) {
  status = MixerStatus{};
  try {
    auto source = open_checked(bytes, status);
    if (!source) return nullptr;
    const int rate = sound->sample_rate;
    auto job = std::make_unique<WindowDecodeJob>(bytes, std::move(source), std::move(sound), std::move(window));
    if (!job->converter_ok()) {
      status = failure(MixerError::bad_format, "unsupported sample rate");
      return nullptr;
    }
    job->step(std::max<std::uint64_t>(1, primed_ms * static_cast<std::uint64_t>(rate) / 1000));
    return job;
  } catch (const std::bad_alloc&) {
    status = failure(MixerError::memory, "out of memory decoding a sound");
    return nullptr;
  }
}

std::unique_ptr<PcmDecodeJob> PcmDecodeJob::start(Bytes bytes, int output_rate, MixerStatus& status,
                                                  std::uint64_t primed_ms) {
  status = MixerStatus{};
  try {
    std::unique_ptr<FrameSource> source = open_checked(bytes, status);
    if (!source) return nullptr;
    if (source->total_frames > MAX_DECODED_SECONDS * static_cast<std::uint64_t>(source->rate)) {
      status = failure(MixerError::memory, "sound too long to hold decoded");
      return nullptr;
    }
    auto job = std::make_unique<StreamingDecodeJob>(bytes, std::move(source), output_rate);
    if (!job->converter_ok()) {
      status = failure(MixerError::bad_format, "unsupported sample rate");
      return nullptr;
    }
    make_seams(bytes, output_rate, *job->pcm());
    job->step(std::max<std::uint64_t>(1, primed_ms * static_cast<std::uint64_t>(output_rate) / 1000));
    // Damaged from the first frame on: not a sound at all.
    if (job->finished() && job->pcm()->ready_frames() == 0 && job->pcm()->capacity_frames() > 0) {
      status = failure(MixerError::bad_format, "damaged sound data");
      return nullptr;
    }
    return job;
  } catch (const std::bad_alloc&) {
    status = failure(MixerError::memory, "out of memory decoding a sound (or past the budget for decoded sound)");
    return nullptr;
  }
}

}  // namespace corvanta::audio
