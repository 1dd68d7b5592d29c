#include "client/audio/mixer/pcm_decoder.hpp"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace corvanta::audio {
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
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(pos)
                                                                     : static_cast<std::int64_t>(size);
    std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(size)) return false;
    pos = static_cast<std::size_t>(target);
    return true;
  }
};

MixerStatus failure(MixerError code, std::string text) { return MixerStatus{code, std::move(text)}; }

// Appends one block of planar samples, folding more than two channels to mono.
void append_planar(PcmBuffer& pcm, float** planes, int source_channels, long frames) {
  std::size_t start = pcm.samples.size();
  pcm.samples.resize(start + static_cast<std::size_t>(frames) * static_cast<std::size_t>(pcm.channels));
  float* out = pcm.samples.data() + start;
  for (long i = 0; i < frames; ++i) {
    if (source_channels == pcm.channels) {
      for (int c = 0; c < source_channels; ++c) *out++ = planes[c][i];
    } else if (pcm.channels == 2) {  // a mono link inside a stereo file
      *out++ = planes[0][i];
      *out++ = planes[0][i];
    } else {
      float sum = 0.0f;
      for (int c = 0; c < source_channels; ++c) sum += planes[c][i];
      *out++ = sum / static_cast<float>(source_channels);
    }
  }
}

// The ogg callbacks, over a MemoryReader.
std::size_t ogg_read(void* out, std::size_t size, std::size_t count, void* source) {
  if (size == 0) return 0;
  return static_cast<MemoryReader*>(source)->read(out, size * count) / size;
}
int ogg_seek(void* source, ogg_int64_t offset, int whence) {
  return static_cast<MemoryReader*>(source)->seek(offset, whence) ? 0 : -1;
}
long ogg_tell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->pos); }

class VorbisFile {
 public:
  ~VorbisFile() {
    if (open_) ov_clear(&file_);
  }
  bool open(MemoryReader& reader) {
    ov_callbacks callbacks{ogg_read, ogg_seek, nullptr, ogg_tell};
    open_ = ov_open_callbacks(&reader, &file_, nullptr, 0, callbacks) == 0;
    return open_;
  }
  OggVorbis_File* get() { return &file_; }

 private:
  OggVorbis_File file_{};
  bool open_ = false;
};

std::shared_ptr<const PcmBuffer> decode_vorbis(const std::vector<std::uint8_t>& bytes, MixerStatus& status) {
  MemoryReader reader{bytes.data(), bytes.size()};
  VorbisFile file;
  if (!file.open(reader)) {
    status = failure(MixerError::bad_format, "not a readable Ogg Vorbis stream");
    return nullptr;
  }
  vorbis_info* info = ov_info(file.get(), -1);
  if (info == nullptr || info->channels < 1 || info->rate < 1) {
    status = failure(MixerError::bad_format, "Ogg Vorbis stream without channels or rate");
    return nullptr;
  }
  auto pcm = std::make_shared<PcmBuffer>();
  pcm->channels = info->channels <= 2 ? info->channels : 1;
  pcm->sample_rate = static_cast<int>(info->rate);
  std::uint64_t max_frames = MAX_DECODED_SECONDS * static_cast<std::uint64_t>(pcm->sample_rate);
  ogg_int64_t total = ov_pcm_total(file.get(), -1);
  if (total > 0 && static_cast<std::uint64_t>(total) <= max_frames) {
    pcm->samples.reserve(static_cast<std::size_t>(total) * static_cast<std::size_t>(pcm->channels));
  }
  for (;;) {
    float** planes = nullptr;
    int link = 0;
    long frames = ov_read_float(file.get(), &planes, 4096, &link);
    if (frames == OV_HOLE) continue;  // a gap in the data: go on with what follows
    if (frames < 0) {
      status = failure(MixerError::bad_format, "damaged Ogg Vorbis data");
      return nullptr;
    }
    if (frames == 0) break;
    vorbis_info* link_info = ov_info(file.get(), link);
    int link_channels = link_info != nullptr ? link_info->channels : info->channels;
    append_planar(*pcm, planes, link_channels, frames);
    if (pcm->samples.size() / static_cast<std::size_t>(pcm->channels) > max_frames) {
      status = failure(MixerError::memory, "sound too long to hold decoded");
      return nullptr;
    }
  }
  pcm->frames = pcm->samples.size() / static_cast<std::size_t>(pcm->channels);
  return pcm;
}

// libsndfile's virtual I/O, over a MemoryReader.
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

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

std::shared_ptr<const PcmBuffer> decode_sndfile(const std::vector<std::uint8_t>& bytes, MixerStatus& status) {
  MemoryReader reader{bytes.data(), bytes.size()};
  SF_VIRTUAL_IO io{sf_length, sf_seek, sf_read, sf_write, sf_tell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &reader));
  if (!file) {
    status = failure(MixerError::bad_format, "not a sound file we can read");
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
    status = failure(MixerError::bad_format, "sound file without channels or rate");
    return nullptr;
  }
  std::uint64_t max_frames = MAX_DECODED_SECONDS * static_cast<std::uint64_t>(info.samplerate);
  if (static_cast<std::uint64_t>(info.frames) > max_frames) {
    status = failure(MixerError::memory, "sound too long to hold decoded");
    return nullptr;
  }
  auto pcm = std::make_shared<PcmBuffer>();
  pcm->channels = info.channels <= 2 ? info.channels : 1;
  pcm->sample_rate = info.samplerate;
  std::vector<float> block(static_cast<std::size_t>(4096) * static_cast<std::size_t>(info.channels));
  std::vector<float*> planes(static_cast<std::size_t>(info.channels));
  std::vector<float> planar(block.size());
  for (;;) {
    sf_count_t frames = sf_readf_float(file.get(), block.data(), 4096);
    if (frames <= 0) break;
    if (info.channels <= 2) {
      pcm->samples.insert(pcm->samples.end(), block.begin(),
                          block.begin() + frames * static_cast<sf_count_t>(info.channels));
    } else {
      for (int c = 0; c < info.channels; ++c) {
        planes[static_cast<std::size_t>(c)] = planar.data() + static_cast<std::size_t>(c) * 4096;
        for (sf_count_t i = 0; i < frames; ++i) {
          planes[static_cast<std::size_t>(c)][i] = block[static_cast<std::size_t>(i * info.channels + c)];
        }
      }
      append_planar(*pcm, planes.data(), info.channels, static_cast<long>(frames));
    }
    if (pcm->samples.size() / static_cast<std::size_t>(pcm->channels) > max_frames) {
      status = failure(MixerError::memory, "sound too long to hold decoded");
      return nullptr;
    }
  }
  pcm->frames = pcm->samples.size() / static_cast<std::size_t>(pcm->channels);
  return pcm;
}

bool looks_like_ogg(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

}  // namespace

std::shared_ptr<const PcmBuffer> decode_pcm(const std::vector<std::uint8_t>& bytes, MixerStatus& status) {
  status = MixerStatus{};
  try {
    if (bytes.empty()) {
      status = failure(MixerError::bad_format, "empty sound data");
      return nullptr;
    }
    return looks_like_ogg(bytes) ? decode_vorbis(bytes, status) : decode_sndfile(bytes, status);
  } catch (const std::bad_alloc&) {
    status = failure(MixerError::memory, "out of memory decoding a sound");
    return nullptr;
  }
}

std::shared_ptr<const PcmBuffer> PcmCache::get(const Bytes& bytes, MixerStatus& status) {
  const void* key = bytes.get();
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // The same address may belong to a newer buffer once the old one is gone, so the
    // entry counts only while its own buffer is alive and is this one.
    if (it != entries_.end() && it->second.bytes.lock() == bytes) {
      if (auto pcm = it->second.pcm.lock()) {
        status = MixerStatus{};
        return pcm;
      }
    }
  }
  auto pcm = decode_pcm(*bytes, status);
  if (!pcm) return nullptr;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const auto& entry) { return entry.second.pcm.expired() || entry.second.bytes.expired(); });
  entries_[key] = Entry{bytes, pcm};
  return pcm;
}

}  // namespace corvanta::audio
