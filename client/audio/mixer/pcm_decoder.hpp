#pragma once
// Whole-file decoding of Ogg Vorbis and WAV bytes held in memory into float PCM.
//
// Sounds are decoded once, when their first stream is made, and the PCM is shared by
// every stream of the same bytes (PcmCache, keyed by the byte buffer's identity), so
// the device thread only ever copies or resamples ready samples. Files with more than
// two channels are folded to mono.
//
// Threads: decode_pcm and PcmCache may be called from any thread (never the device
// thread: decoding allocates). A PcmBuffer is immutable once made.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/audio/mixer/mixer.hpp"

namespace corvanta::audio {

struct PcmBuffer {
  std::vector<float> samples;  // interleaved, `channels` per frame
  int channels = 0;            // 1 or 2
  int sample_rate = 0;
  std::uint64_t frames = 0;
};

// The longest sound we hold decoded, in seconds of its own rate: a bound on the memory a
// hostile or broken file can make us take.
inline constexpr std::uint64_t MAX_DECODED_SECONDS = 900;

// Decodes `bytes` (Ogg Vorbis recognised by its "OggS" capture pattern, everything else
// offered to libsndfile). Null with `status` set when the bytes are not a sound we read.
std::shared_ptr<const PcmBuffer> decode_pcm(const std::vector<std::uint8_t>& bytes, MixerStatus& status);

// Decoded PCM by byte-buffer identity. Holds only weak references: PCM lives as long as
// some stream uses it.
class PcmCache {
 public:
  std::shared_ptr<const PcmBuffer> get(const Bytes& bytes, MixerStatus& status);

 private:
  struct Entry {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    std::weak_ptr<const PcmBuffer> pcm;
  };
  std::mutex mutex_;
  std::map<const void*, Entry> entries_;
};

}  // namespace corvanta::audio
