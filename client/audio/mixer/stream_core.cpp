#include "client/audio/mixer/stream_core.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace corvanta::audio {
namespace {
// speexdsp's own advice: 3 is acceptable for most desktop uses. Each step up costs about
// a third more time per resampled stream.
constexpr int RESAMPLER_QUALITY = 3;
}  // namespace

RateConverter::RateConverter(int channels, std::uint32_t in_rate, std::uint32_t out_rate) : in_rate_(in_rate) {
  if (in_rate == out_rate) return;
  int error = 0;
  state_ = speex_resampler_init(static_cast<spx_uint32_t>(channels), in_rate, out_rate,
                                RESAMPLER_QUALITY, &error);
  if (state_ == nullptr || error != RESAMPLER_ERR_SUCCESS) {
    ok_ = false;
    return;
  }
  speex_resampler_skip_zeros(state_);
  tail_frames_ = static_cast<std::uint32_t>(std::max(0, speex_resampler_get_input_latency(state_)));
}

RateConverter::~RateConverter() {
  if (state_ != nullptr) speex_resampler_destroy(state_);
}

void RateConverter::reset() {
  if (state_ == nullptr) return;
  speex_resampler_reset_mem(state_);
  speex_resampler_skip_zeros(state_);
}

void RateConverter::process(const float* in, std::uint32_t* in_frames, float* out, std::uint32_t* out_frames) {
  speex_resampler_process_interleaved_float(state_, in, in_frames, out, out_frames);
}

StreamCore::StreamCore(Bytes source_bytes, std::shared_ptr<const PcmBuffer> decoded, std::uint32_t channel_number,
                       std::uint32_t output_rate_hz)
    : rate(static_cast<float>(decoded->file_rate)),
      bytes(std::move(source_bytes)),
      pcm(std::move(decoded)),
      channel(channel_number),
      output_rate(output_rate_hz) {}

StreamCore::~StreamCore() {
  delete converter;
  delete pending_converter.load();
  delete retired_converter.load();
}

void StreamCore::rewind() {
  position = 0;
  if (converter != nullptr) {
    converter->reset();
    tail_left = converter->tail_frames();
  }
  published_position.store(0, std::memory_order_relaxed);
}

void StreamCore::apply_controls() {
  // A converter waits while the previous one has not been freed yet: the device thread
  // never frees memory itself.
  if (pending_converter.load(std::memory_order_relaxed) != nullptr &&
      retired_converter.load(std::memory_order_acquire) == nullptr) {
    if (RateConverter* fresh = pending_converter.exchange(nullptr, std::memory_order_acq_rel)) {
      retired_converter.store(converter, std::memory_order_release);
      converter = fresh;
      tail_left = converter->tail_frames();
    }
  }
  std::uint32_t asked = rewinds.load(std::memory_order_acquire);
  if (asked != seen_rewinds) {
    seen_rewinds = asked;
    rewind();
  }
}

std::size_t StreamCore::produce(float* out, std::size_t frames, bool& ended) {
  const std::size_t channels = static_cast<std::size_t>(pcm->channels);
  // Read "complete" first: once it is set, the ready count read after it is final.
  const bool complete = pcm->complete();
  const std::uint64_t ready = pcm->ready_frames();
  const float* samples = pcm->data();
  const bool loop = looping.load(std::memory_order_relaxed);
  std::size_t done = 0;
  // While a long file is still being decoded and playback catches up with the decoder,
  // the stream waits (silent, in place) rather than skipping ahead.
  if (converter == nullptr || converter->passthrough()) {
    while (done < frames) {
      if (position >= ready) {
        if (!complete) break;
        if (!loop || ready == 0) {
          ended = true;
          break;
        }
        position = 0;
      }
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, ready - position));
      std::memcpy(out + done * channels, samples + position * channels, n * channels * sizeof(float));
      position += n;
      done += n;
    }
    // The last frame is out: the end is now, not when the next block asks for more.
    if (complete && position >= ready && !loop) ended = true;
    return done;
  }
  while (done < frames) {
    if (complete && position >= ready && ready > 0 && loop) position = 0;
    const float* in = nullptr;
    std::uint32_t in_frames = 0;
    if (position < ready) {
      in = samples + position * channels;
      in_frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(ready - position, 1u << 20));
    } else if (!complete) {
      break;
    } else if (tail_left > 0) {
      in_frames = tail_left;  // null input: the resampler reads silence
    } else {
      ended = true;
      break;
    }
    std::uint32_t out_frames = static_cast<std::uint32_t>(frames - done);
    converter->process(in, &in_frames, out + done * channels, &out_frames);
    if (in != nullptr) {
      position += in_frames;
    } else {
      tail_left -= std::min(tail_left, in_frames);
    }
    done += out_frames;
    if (in_frames == 0 && out_frames == 0) {  // cannot move on: treat as the end
      ended = true;
      break;
    }
  }
  if (complete && position >= ready && tail_left == 0 && !loop) ended = true;
  return done;
}

}  // namespace corvanta::audio
