#pragma once
// Writes the final mix to a 16-bit stereo WAV file, off the device thread.
//
// The device thread hands each mixed block over with offer() (lock-free, never blocks;
// a block that does not fit is dropped and counted); the housekeeping thread calls
// drain() to write what has arrived. The header is kept current after every write, so
// the file is a valid WAV even when the process ends without closing it.
//
// Threads: offer() on the device thread; open(), drain() and close() on one other thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "client/audio/mixer/sample_ring.hpp"

struct sf_private_tag;

namespace corvanta::audio {

class CaptureWriter {
 public:
  CaptureWriter(int sample_rate, std::size_t ring_samples);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  bool open(const std::string& path);
  void offer(const float* interleaved, std::size_t frames);
  void drain();
  void close();
  std::uint64_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  int sample_rate_;
  SampleRing ring_;
  std::vector<float> chunk_;
  sf_private_tag* file_ = nullptr;
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace corvanta::audio
