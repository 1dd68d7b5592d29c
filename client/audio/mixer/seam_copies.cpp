#include "client/audio/mixer/seam_copies.hpp"

#include "client/audio/mixer/rate_conversion.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace corvanta::audio::decoding {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Converts both ends of a file as if it repeated without end, on the output grid of the
// whole-file conversion: the seam copies of PcmBuffer.
class SeamMaker {
 public:
  SeamMaker(FrameSource& source, int output_rate, std::uint64_t output_frames)
      : source_(source),
        n_(source.total_frames),
        channels_(static_cast<std::size_t>(source.channels)),
        in_(source.rate),
        out_(output_rate),
        out_len_(output_frames) {}

  void make(PcmBuffer& pcm) {
    // The rate-conversion filter reaches `latency` input frames either side; it starts
    // on a whole period of the two rates' grids so that its output lands on the same
    // sample times as the whole-file conversion's.
    int error = 0;
    resampler_.reset(speex_resampler_init(static_cast<spx_uint32_t>(channels_), static_cast<spx_uint32_t>(in_),
                                          static_cast<spx_uint32_t>(out_), CONVERSION_QUALITY, &error));
    if (!resampler_ || n_ == 0) return;
    const auto latency = static_cast<std::int64_t>(std::max(0, speex_resampler_get_input_latency(resampler_.get())));
    const std::int64_t g = std::gcd(in_, out_);
    grid_in_ = in_ / g;
    grid_out_ = out_ / g;
    const std::int64_t context = (latency + grid_in_) / grid_in_ * grid_in_;
    if (context > MAX_SEAM_CONTEXT_FRAMES) return;  // rates with no common grid nearby
    const auto seam = static_cast<std::int64_t>((latency * out_ + in_ - 1) / in_ + 2);
    const auto out_len = static_cast<std::int64_t>(out_len_);
    if (2 * seam >= out_len) return;
    const std::int64_t reach = seam * in_ / out_ + latency + 8;
    // The tail's run starts `context` before the grid point at or below the seam copy.
    const std::int64_t tail_start = floor_div((out_len - seam) * in_ / out_, grid_in_) * grid_in_ - context;
    const std::int64_t tail_start_out = tail_start / grid_in_ * grid_out_;
    const auto n = static_cast<std::int64_t>(n_);
    head_frames_ = std::min<std::int64_t>(n, reach + 8);
    tail_frames_ = std::min<std::int64_t>(n, std::max(context, n - tail_start) + 8);
    if (!read_ends()) return;
    auto head = std::make_unique<float[]>(static_cast<std::size_t>(seam) * channels_);
    auto tail = std::make_unique<float[]>(static_cast<std::size_t>(seam) * channels_);
    if (!run(-context, context + reach, context / grid_in_ * grid_out_, seam, head.get())) return;
    if (!run(tail_start, n - tail_start + latency + 8, out_len - seam - tail_start_out, seam, tail.get())) return;
    pcm.set_seams(static_cast<std::uint64_t>(seam), std::move(head), std::move(tail));
  }

 private:
  static constexpr std::int64_t MAX_SEAM_CONTEXT_FRAMES = 48000;

  bool read_ends() {
    const auto n = static_cast<std::int64_t>(n_);
    if (head_frames_ + tail_frames_ >= n) {
      whole_ = true;
      ends_.resize(static_cast<std::size_t>(n) * channels_);
      return read_exact(source_, 0, n_, ends_.data());
    }
    ends_.resize(static_cast<std::size_t>(head_frames_ + tail_frames_) * channels_);
    return read_exact(source_, 0, static_cast<std::uint64_t>(head_frames_), ends_.data()) &&
           read_exact(source_, static_cast<std::uint64_t>(n - tail_frames_), static_cast<std::uint64_t>(tail_frames_),
                      ends_.data() + static_cast<std::size_t>(head_frames_) * channels_);
  }

  // Frame `index` of the endlessly repeated file; null where only the middle would do.
  const float* frame(std::int64_t index) const {
    const auto n = static_cast<std::int64_t>(n_);
    std::int64_t m = ((index % n) + n) % n;
    if (whole_) return ends_.data() + static_cast<std::size_t>(m) * channels_;
    if (m < head_frames_) return ends_.data() + static_cast<std::size_t>(m) * channels_;
    if (m >= n - tail_frames_) {
      return ends_.data() + static_cast<std::size_t>(head_frames_ + m - (n - tail_frames_)) * channels_;
    }
    return nullptr;
  }

  // Converts `count` frames of the repeated file from `start` on and keeps `keep` output
  // frames after the first `skip`.
  bool run(std::int64_t start, std::int64_t count, std::int64_t skip, std::int64_t keep, float* dest) {
    std::vector<float> input(static_cast<std::size_t>(count) * channels_);
    for (std::int64_t i = 0; i < count; ++i) {
      const float* f = frame(start + i);
      if (f == nullptr) return false;
      std::copy(f, f + channels_, input.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * channels_));
    }
    speex_resampler_reset_mem(resampler_.get());
    speex_resampler_skip_zeros(resampler_.get());
    std::vector<float> output(static_cast<std::size_t>(skip + keep + 16) * channels_);
    auto in_frames = static_cast<spx_uint32_t>(count);
    auto out_frames = static_cast<spx_uint32_t>(skip + keep + 16);
    speex_resampler_process_interleaved_float(resampler_.get(), input.data(), &in_frames, output.data(), &out_frames);
    if (static_cast<std::int64_t>(out_frames) < skip + keep) return false;
    std::copy(output.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(skip) * channels_),
              output.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(skip + keep) * channels_), dest);
    return true;
  }

  struct Closer {
    void operator()(SpeexResamplerState* state) const { speex_resampler_destroy(state); }
  };
  FrameSource& source_;
  const std::uint64_t n_;
  const std::size_t channels_;
  const std::int64_t in_;
  const std::int64_t out_;
  const std::uint64_t out_len_;
  std::int64_t grid_in_ = 1;
  std::int64_t grid_out_ = 1;
  std::int64_t head_frames_ = 0;
  std::int64_t tail_frames_ = 0;
  bool whole_ = false;
  std::vector<float> ends_;
  std::unique_ptr<SpeexResamplerState, Closer> resampler_;
};

}  // namespace

void make_seams(const Bytes& bytes, int output_rate, PcmBuffer& pcm) {
  if (pcm.file_rate == output_rate) return;
  // A second reader of the same bytes, so that the decoding itself never seeks.
  MixerStatus ignored;
  if (auto ends = open_source(*bytes, ignored)) SeamMaker(*ends, output_rate, pcm.capacity_frames()).make(pcm);
}

}  // namespace corvanta::audio::decoding
