#pragma once
// Whole-file decoding of Ogg Vorbis and WAV bytes held in memory into float PCM.
//
// Sounds are decoded once, when their first stream is made, and converted to the output
// rate there and then; the PCM is shared by every stream of the same bytes (PcmCache,
// keyed by the byte buffer's identity). So the device thread copies ready samples, and
// runs a resampler only for a stream whose pitch was changed. Files with more than two
// channels are folded to mono.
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
  int sample_rate = 0;  // the rate the samples are held at (the output rate, once converted)
  int file_rate = 0;    // the file's own rate
  std::uint64_t frames = 0;
};

// The longest sound we hold decoded, in seconds of its own rate: a bound on the memory a
// hostile or broken file can make us take.
inline constexpr std::uint64_t MAX_DECODED_SECONDS = 900;

// Decodes `bytes` (Ogg Vorbis recognised by its "OggS" capture pattern, everything else
// offered to libsndfile). Null with `status` set when the bytes are not a sound we read.
std::shared_ptr<const PcmBuffer> decode_pcm(const std::vector<std::uint8_t>& bytes, MixerStatus& status);

// The same PCM at `rate` (a copy; the input itself when it already has that rate).
std::shared_ptr<const PcmBuffer> convert_rate(std::shared_ptr<const PcmBuffer> pcm, int rate, MixerStatus& status);

// Decoded PCM by byte-buffer identity. Holds only weak references: PCM lives as long as
// some stream uses it.
class PcmCache {
 public:
  // The bytes decoded and held at `output_rate`.
  std::shared_ptr<const PcmBuffer> get(const Bytes& bytes, int output_rate, MixerStatus& status);

 private:
  struct Entry {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    std::weak_ptr<const PcmBuffer> pcm;
  };
  std::mutex mutex_;
  std::map<const void*, Entry> entries_;
};

}  // namespace corvanta::audio
