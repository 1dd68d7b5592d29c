#pragma once
// The file readers under the decoder: Ogg Vorbis and whatever libsndfile reads, from bytes
// in memory, each giving a file's frames in its own rate, folded to at most two channels.
// Threads: a reader is used by one thread at a time (the creating thread, then the
// decoding thread); the functions are stateless.

#include "client/audio/mixer/mixer.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::audio::decoding {

constexpr long READ_FRAMES = 4096;
constexpr int MIN_FILE_RATE = 1000;
constexpr int MAX_FILE_RATE = 384000;

inline MixerStatus failure(MixerError code, std::string text) { return MixerStatus{code, std::move(text)}; }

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

// Ogg Vorbis is recognised by its "OggS" capture pattern; everything else is offered
// to libsndfile.
std::unique_ptr<FrameSource> open_source(const std::vector<std::uint8_t>& bytes, MixerStatus& status);

// Reads exactly `count` frames from `frame` on.
bool read_exact(FrameSource& source, std::uint64_t frame, std::uint64_t count, float* out);

// Opens the bytes and checks what they say of themselves.
std::unique_ptr<FrameSource> open_checked(const Bytes& bytes, MixerStatus& status);

// The file's length at `output_rate`.
std::uint64_t output_frames(const FrameSource& source, int output_rate);

}  // namespace corvanta::audio::decoding
