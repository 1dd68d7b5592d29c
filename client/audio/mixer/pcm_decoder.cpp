#include "client/audio/mixer/pcm_decoder.hpp"

#include <sndfile.h>
#include <speex/speex_resampler.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <new>
#include <numeric>

namespace corvanta::audio {
namespace {

// Converting a whole file once may afford more care than resampling live.
constexpr int CONVERSION_QUALITY = 5;
constexpr long READ_FRAMES = 4096;
constexpr int MIN_FILE_RATE = 1000;
constexpr int MAX_FILE_RATE = 384000;

MixerStatus failure(MixerError code, std::string text) { return MixerStatus{code, std::move(text)}; }

// A read cursor over bytes in memory, for both decoders' callback interfaces.
struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;

  std::size_t read(void* out, std::size_t count) {
    std::size_t n = std::min(count, size - pos);
    if (n > 0) std::memcpy(out, data + pos, n);
    pos += n;
    return n;
  }
  bool seek(std::int64_t offset, int whence) {
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(pos)
                                                                     : static_cast<std::int64_t>(size);
    std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(size)) return false;
    pos = static_cast<std::size_t>(target);
    return true;
  }
};

// Reads a file's frames in its own rate, interleaved, folded to at most two channels.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  int channels = 0;  // after folding
  int rate = 0;
  std::uint64_t total_frames = 0;
  // Frames read into `out` (room for `max` frames); 0 at the end; -1 on damaged data.
  virtual long read(float* out, long max) = 0;
  // Moves to frame `frame`; false when the file cannot seek there.
  virtual bool seek(std::uint64_t frame) = 0;
};

std::size_t ogg_read(void* out, std::size_t size, std::size_t count, void* source) {
  if (size == 0) return 0;
  return static_cast<MemoryReader*>(source)->read(out, size * count) / size;
}
int ogg_seek(void* source, ogg_int64_t offset, int whence) {
  return static_cast<MemoryReader*>(source)->seek(offset, whence) ? 0 : -1;
}
long ogg_tell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->pos); }

class VorbisSource final : public FrameSource {
 public:
  explicit VorbisSource(const std::vector<std::uint8_t>& bytes) : reader_{bytes.data(), bytes.size()} {}
  ~VorbisSource() override {
    if (open_) ov_clear(&file_);
  }
  VorbisSource(const VorbisSource&) = delete;
  VorbisSource& operator=(const VorbisSource&) = delete;

  bool open(MixerStatus& status) {
    ov_callbacks callbacks{ogg_read, ogg_seek, nullptr, ogg_tell};
    open_ = ov_open_callbacks(&reader_, &file_, nullptr, 0, callbacks) == 0;
    vorbis_info* info = open_ ? ov_info(&file_, -1) : nullptr;
    ogg_int64_t total = open_ ? ov_pcm_total(&file_, -1) : -1;
    if (info == nullptr || info->channels < 1 || info->rate < 1 || total < 0) {
      status = failure(MixerError::bad_format, "not a readable Ogg Vorbis stream");
      return false;
    }
    channels = info->channels <= 2 ? info->channels : 1;
    rate = static_cast<int>(info->rate);
    total_frames = static_cast<std::uint64_t>(total);
    return true;
  }

  long read(float* out, long max) override {
    for (;;) {
      float** planes = nullptr;
      int link = 0;
      long frames = ov_read_float(&file_, &planes, static_cast<int>(max), &link);
      if (frames == OV_HOLE) continue;  // a gap in the data: go on with what follows
      if (frames < 0) return -1;
      if (frames == 0) return 0;
      vorbis_info* info = ov_info(&file_, link);
      int source_channels = info != nullptr ? info->channels : channels;
      for (long i = 0; i < frames; ++i) {
        if (source_channels == channels) {
          for (int c = 0; c < channels; ++c) *out++ = planes[c][i];
        } else if (channels == 2) {  // a mono link inside a stereo file
          *out++ = planes[0][i];
          *out++ = planes[0][i];
        } else {
          float sum = 0.0f;
          for (int c = 0; c < source_channels; ++c) sum += planes[c][i];
          *out++ = sum / static_cast<float>(source_channels);
        }
      }
      return frames;
    }
  }

  bool seek(std::uint64_t frame) override { return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0; }

 private:
  MemoryReader reader_;
  OggVorbis_File file_{};
  bool open_ = false;
};

sf_count_t sf_length(void* source) { return static_cast<sf_count_t>(static_cast<MemoryReader*>(source)->size); }
sf_count_t sf_seek(sf_count_t offset, int whence, void* source) {
  auto* reader = static_cast<MemoryReader*>(source);
  if (!reader->seek(offset, whence)) return -1;
  return static_cast<sf_count_t>(reader->pos);
}
sf_count_t sf_read(void* out, sf_count_t count, void* source) {
  if (count <= 0) return 0;
  return static_cast<sf_count_t>(static_cast<MemoryReader*>(source)->read(out, static_cast<std::size_t>(count)));
}
sf_count_t sf_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t sf_tell(void* source) { return static_cast<sf_count_t>(static_cast<MemoryReader*>(source)->pos); }

class SndfileSource final : public FrameSource {
 public:
  explicit SndfileSource(const std::vector<std::uint8_t>& bytes) : reader_{bytes.data(), bytes.size()} {}
  ~SndfileSource() override {
    if (file_ != nullptr) sf_close(file_);
  }
  SndfileSource(const SndfileSource&) = delete;
  SndfileSource& operator=(const SndfileSource&) = delete;

  bool open(MixerStatus& status) {
    SF_VIRTUAL_IO io{sf_length, sf_seek, sf_read, sf_write, sf_tell};
    file_ = sf_open_virtual(&io, SFM_READ, &info_, &reader_);
    if (file_ == nullptr || info_.channels < 1 || info_.samplerate < 1 || info_.frames < 0) {
      status = failure(MixerError::bad_format, "not a sound file we can read");
      return false;
    }
    channels = info_.channels <= 2 ? info_.channels : 1;
    rate = info_.samplerate;
    total_frames = static_cast<std::uint64_t>(info_.frames);
    if (info_.channels > 2) wide_.resize(static_cast<std::size_t>(READ_FRAMES) * static_cast<std::size_t>(info_.channels));
    return true;
  }

  long read(float* out, long max) override {
    if (info_.channels <= 2) return static_cast<long>(std::max<sf_count_t>(0, sf_readf_float(file_, out, max)));
    long frames = std::min(max, READ_FRAMES);
    frames = static_cast<long>(std::max<sf_count_t>(0, sf_readf_float(file_, wide_.data(), frames)));
    for (long i = 0; i < frames; ++i) {
      float sum = 0.0f;
      for (int c = 0; c < info_.channels; ++c) sum += wide_[static_cast<std::size_t>(i * info_.channels + c)];
      out[i] = sum / static_cast<float>(info_.channels);
    }
    return frames;
  }

  bool seek(std::uint64_t frame) override { return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0; }

 private:
  MemoryReader reader_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  std::vector<float> wide_;
};

bool looks_like_ogg(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

// Ogg Vorbis is recognised by its "OggS" capture pattern; everything else is offered
// to libsndfile.
std::unique_ptr<FrameSource> open_source(const std::vector<std::uint8_t>& bytes, MixerStatus& status) {
  if (looks_like_ogg(bytes)) {
    auto vorbis = std::make_unique<VorbisSource>(bytes);
    if (!vorbis->open(status)) return nullptr;
    return vorbis;
  }
  auto sndfile = std::make_unique<SndfileSource>(bytes);
  if (!sndfile->open(status)) return nullptr;
  return sndfile;
}

// Reads exactly `count` frames from `frame` on.
bool read_exact(FrameSource& source, std::uint64_t frame, std::uint64_t count, float* out) {
  if (!source.seek(frame)) return false;
  const auto channels = static_cast<std::uint64_t>(source.channels);
  std::uint64_t done = 0;
  while (done < count) {
    long got = source.read(out + done * channels, static_cast<long>(std::min<std::uint64_t>(count - done, READ_FRAMES)));
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Converts both ends of a file as if it repeated without end, on the output grid of the
// whole-file conversion: the seam copies of PcmBuffer.
class SeamMaker {
 public:
  SeamMaker(FrameSource& source, int output_rate, std::uint64_t output_frames)
      : source_(source), n_(source.total_frames), channels_(static_cast<std::size_t>(source.channels)),
        in_(source.rate), out_(output_rate), out_len_(output_frames) {}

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

// Decodes a FrameSource into its PcmBuffer, converting the rate on the way when needed.
class StreamingDecodeJob final : public PcmDecodeJob {
 public:
  StreamingDecodeJob(Bytes bytes, std::unique_ptr<FrameSource> source, int output_rate)
      : bytes_(std::move(bytes)), source_(std::move(source)) {
    std::uint64_t frames = source_->total_frames;
    if (source_->rate != output_rate) {
      conversion_ = std::make_unique<RateConversion>(static_cast<std::size_t>(source_->channels), source_->rate,
                                                     output_rate);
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
      const std::uint64_t made =
          conversion_ ? conversion_->convert(*source_, source_done_, dest, goal - written_) : copy(dest, goal - written_);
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
      : bytes_(std::move(bytes)), source_(std::move(source)), sound_(std::move(sound)), window_(std::move(window)),
        channels_(static_cast<std::size_t>(source_->channels)), length_(sound_->capacity_frames()) {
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
      const std::uint64_t n = std::min({window_->frames - held, frames, length_ - pass_written_,
                                        window_->stretch(written_)});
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

// Opens the bytes and checks what they say of themselves.
std::unique_ptr<FrameSource> open_checked(const Bytes& bytes, MixerStatus& status) {
  if (!bytes || bytes->empty()) {
    status = failure(MixerError::bad_format, "empty sound data");
    return nullptr;
  }
  std::unique_ptr<FrameSource> source = open_source(*bytes, status);
  if (!source) return nullptr;
  // A rate no sound file really has would make the rate converter enormous.
  if (source->rate < MIN_FILE_RATE || source->rate > MAX_FILE_RATE) {
    status = failure(MixerError::bad_format, "unsupported sample rate");
    return nullptr;
  }
  return source;
}

std::uint64_t output_frames(const FrameSource& source, int output_rate) {
  if (source.rate == output_rate) return source.total_frames;
  return (source.total_frames * static_cast<std::uint64_t>(output_rate) + static_cast<std::uint64_t>(source.rate) - 1) /
         static_cast<std::uint64_t>(source.rate);
}

void make_seams(const Bytes& bytes, int output_rate, PcmBuffer& pcm) {
  if (pcm.file_rate == output_rate) return;
  // A second reader of the same bytes, so that the decoding itself never seeks.
  MixerStatus ignored;
  if (auto ends = open_source(*bytes, ignored)) SeamMaker(*ends, output_rate, pcm.capacity_frames()).make(pcm);
}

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
    : channels(channel_count), sample_rate(rate), file_rate(own_rate), capacity_(capacity_frames),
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

PcmWindow::~PcmWindow() {
  DecodedBudget::give_back(frames * static_cast<std::uint64_t>(channels) * sizeof(float));
}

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

PcmDecodeQueue::PcmDecodeQueue() : thread_([this] { run(); }) {}

PcmDecodeQueue::~PcmDecodeQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (auto& job : jobs_) job->abandon();
}

void PcmDecodeQueue::add(std::unique_ptr<PcmDecodeJob> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    job->abandon();
    return;
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  wake_.notify_one();
}

void PcmDecodeQueue::abandon_all() {
  std::lock_guard lock(mutex_);
  for (auto& job : jobs_) job->abandon();
  jobs_.clear();
}

void PcmDecodeQueue::run() {
  constexpr std::uint64_t TURN_FRAMES = 16384;
  // Windows that are full have nothing to do: after a round of such turns the thread
  // rests a little, or until new work comes.
  constexpr auto REST = std::chrono::milliseconds(5);
  std::size_t idle_turns = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    if (idle_turns >= jobs_.size()) {
      idle_turns = 0;
      wake_.wait_for(lock, REST);
      if (stopping_) return;
      if (jobs_.empty()) continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    bool progressed = false;
    try {
      // Nobody plays the sound any more: drop the rest.
      if (job->unused()) {
        job->abandon();
      } else {
        progressed = job->step(TURN_FRAMES);
      }
    } catch (...) {
      job->abandon();
    }
    lock.lock();
    idle_turns = progressed ? 0 : idle_turns + 1;
    if (!job->finished()) jobs_.push_back(std::move(job));
  }
}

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
        window = std::make_shared<PcmWindow>(source->channels, WINDOW_SECONDS * static_cast<std::uint64_t>(output_rate));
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
