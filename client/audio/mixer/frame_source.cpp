#include "client/audio/mixer/frame_source.hpp"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace corvanta::audio::decoding {
namespace {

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
    std::int64_t base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? static_cast<std::int64_t>(pos)
                                             : static_cast<std::int64_t>(size);
    std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(size)) return false;
    pos = static_cast<std::size_t>(target);
    return true;
  }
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
    if (info_.channels > 2)
      wide_.resize(static_cast<std::size_t>(READ_FRAMES) * static_cast<std::size_t>(info_.channels));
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

}  // namespace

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

bool read_exact(FrameSource& source, std::uint64_t frame, std::uint64_t count, float* out) {
  if (!source.seek(frame)) return false;
  const auto channels = static_cast<std::uint64_t>(source.channels);
  std::uint64_t done = 0;
  while (done < count) {
    long got =
        source.read(out + done * channels, static_cast<long>(std::min<std::uint64_t>(count - done, READ_FRAMES)));
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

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

}  // namespace corvanta::audio::decoding
