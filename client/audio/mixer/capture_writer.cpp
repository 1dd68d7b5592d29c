#include "client/audio/mixer/capture_writer.hpp"

#include <sndfile.h>

namespace corvanta::audio {

CaptureWriter::CaptureWriter(int sample_rate, std::size_t ring_samples)
    : sample_rate_(sample_rate), ring_(ring_samples), chunk_(8192) {}

CaptureWriter::~CaptureWriter() { close(); }

bool CaptureWriter::open(const std::string& path) {
  close();
  SF_INFO info{};
  info.samplerate = sample_rate_;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) return false;
  sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

void CaptureWriter::offer(const float* interleaved, std::size_t frames) {
  if (!ring_.push(interleaved, frames * 2)) dropped_.fetch_add(frames, std::memory_order_relaxed);
}

void CaptureWriter::drain() {
  for (;;) {
    std::size_t n = ring_.pop(chunk_.data(), chunk_.size());
    if (n == 0) return;
    if (file_ != nullptr) sf_writef_float(file_, chunk_.data(), static_cast<sf_count_t>(n / 2));
  }
}

void CaptureWriter::close() {
  if (file_ == nullptr) return;
  drain();
  sf_close(file_);
  file_ = nullptr;
}

}  // namespace corvanta::audio
