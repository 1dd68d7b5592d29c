#pragma once
// A whole file's conversion to the output rate as it is decoded (speexdsp's resampler).
// Threads: one conversion belongs to one decoding job, used by one thread at a time.

#include "client/audio/mixer/frame_source.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvanta::audio::decoding {

// Converting a whole file once may afford more care than resampling live.
constexpr int CONVERSION_QUALITY = 5;

struct ResamplerCloser {
  void operator()(SpeexResamplerState* state) const { speex_resampler_destroy(state); }
};

// A FrameSource's frames converted to the output rate: read in steps of READ_FRAMES, the
// filter's tail flushed with silence after the last.
class RateConversion {
 public:
  RateConversion(std::size_t channels, int in_rate, int out_rate) : channels_(channels) {
    int error = 0;
    resampler_.reset(speex_resampler_init(static_cast<spx_uint32_t>(channels), static_cast<spx_uint32_t>(in_rate),
                                          static_cast<spx_uint32_t>(out_rate), CONVERSION_QUALITY, &error));
    staging_.resize(static_cast<std::size_t>(READ_FRAMES) * channels);
    restart();
  }
  bool ok() const { return resampler_ != nullptr; }

  // From the start again: an empty filter, the output aligned with the input.
  void restart() {
    staged_ = staged_used_ = 0;
    tail_ = 0;
    if (!resampler_) return;
    speex_resampler_reset_mem(resampler_.get());
    speex_resampler_skip_zeros(resampler_.get());
    tail_ = static_cast<std::uint64_t>(std::max(0, speex_resampler_get_input_latency(resampler_.get())));
  }

  // Writes up to `n` frames into `dest`; 0 once the source and the filter's tail are done.
  std::uint64_t convert(FrameSource& source, bool& source_done, float* dest, std::uint64_t n) {
    for (;;) {
      if (staged_ == staged_used_ && !source_done) {
        long got = source.read(staging_.data(), READ_FRAMES);
        if (got <= 0) {
          source_done = true;
        } else {
          staged_ = static_cast<std::uint64_t>(got);
          staged_used_ = 0;
        }
      }
      const float* in = nullptr;
      spx_uint32_t in_frames = 0;
      if (staged_used_ < staged_) {
        in = staging_.data() + staged_used_ * channels_;
        in_frames = static_cast<spx_uint32_t>(staged_ - staged_used_);
      } else if (tail_ > 0) {
        in_frames = static_cast<spx_uint32_t>(tail_);  // silence flushes the filter's tail
      } else {
        return 0;
      }
      auto out_frames = static_cast<spx_uint32_t>(n);
      speex_resampler_process_interleaved_float(resampler_.get(), in, &in_frames, dest, &out_frames);
      if (in != nullptr) {
        staged_used_ += in_frames;
      } else {
        tail_ -= std::min<std::uint64_t>(tail_, in_frames);
      }
      if (out_frames > 0) return out_frames;
      if (in_frames == 0) return 0;  // cannot move on: the end
    }
  }

 private:
  const std::size_t channels_;
  std::unique_ptr<SpeexResamplerState, ResamplerCloser> resampler_;
  std::vector<float> staging_;
  std::uint64_t staged_ = 0;
  std::uint64_t staged_used_ = 0;
  std::uint64_t tail_ = 0;
};

}  // namespace corvanta::audio::decoding
