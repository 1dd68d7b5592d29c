#include "client/audio/mixer/stream_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanta::audio {
namespace {

const float SILENT_FRAME[2] = {0.0f, 0.0f};

// Four-point cubic (Catmull-Rom) interpolation, its weights read from a table of
// PHASES fractional positions: cheap enough for every source of a busy scene to carry
// its own pitch. The phase is rounded to 1/1024 of a frame, far finer than the cubic's
// own error.
constexpr int PHASE_BITS = 10;
constexpr int PHASES = 1 << PHASE_BITS;

struct CubicWeights {
  float w[PHASES][4];
  CubicWeights() {
    for (int i = 0; i < PHASES; ++i) {
      const double t = static_cast<double>(i) / PHASES;
      w[i][0] = static_cast<float>(t * ((2.0 - t) * t - 1.0) * 0.5);
      w[i][1] = static_cast<float>((t * t * (3.0 * t - 5.0) + 2.0) * 0.5);
      w[i][2] = static_cast<float>(t * ((4.0 - 3.0 * t) * t + 1.0) * 0.5);
      w[i][3] = static_cast<float>(t * t * (t - 1.0) * 0.5);
    }
  }
};
const CubicWeights CUBIC;

inline const float* weights(std::uint32_t phase) { return CUBIC.w[phase >> (32 - PHASE_BITS)]; }

}  // namespace

StreamCore::StreamCore(Bytes source_bytes, std::shared_ptr<const PcmBuffer> decoded, std::uint32_t channel_number,
                       std::uint32_t output_rate_hz)
    : rate(static_cast<float>(decoded->file_rate)),
      bytes(std::move(source_bytes)),
      pcm(std::move(decoded)),
      channel(channel_number),
      output_rate(output_rate_hz) {}

StreamCore::~StreamCore() = default;

void StreamCore::rewind() {
  position = 0;
  phase = 0;
  joined = false;
  stop_ramp_left = 0;
  published_position.store(0, std::memory_order_relaxed);
}

void StreamCore::apply_controls() {
  // The samples are held at the output rate with the file's own pitch: a rate equal to
  // the file's plays them one for one.
  step = static_cast<double>(rate.load(std::memory_order_relaxed)) / static_cast<double>(pcm->file_rate);
  step_fixed = static_cast<std::uint64_t>(std::llround(step * 4294967296.0));
  if (step == 1.0 && phase != 0) {
    // Back to the file's own pitch: on to the nearest whole frame.
    if (phase >= (1u << 31)) ++position;
    phase = 0;
  }
  std::uint32_t asked = rewinds.load(std::memory_order_acquire);
  if (asked != seen_rewinds) {
    seen_rewinds = asked;
    if (audible) {
      if (stop_ramp_left == 0) stop_ramp_left = STOP_FADE_FRAMES;
    } else if (stop_ramp_left == 0) {
      rewind();
    }
  }
}

bool StreamCore::has_waiting_end_callback() const {
  for (const EndSlot& slot : end_slots) {
    if (slot.state.load(std::memory_order_relaxed) == EndSlot::armed) return true;
  }
  return false;
}

const float* StreamCore::frames_at(std::uint64_t index, bool runs_on, std::uint64_t ready,
                                   std::uint64_t& count) const {
  const std::size_t channels = static_cast<std::size_t>(pcm->channels);
  const std::uint64_t seam = pcm->seam_frames();
  const bool seam_end = seam > 0 && runs_on && pcm->tail_fits();
  if (seam > 0 && joined && index < seam) {
    count = seam - index;
    return pcm->seam_head() + index * channels;
  }
  if (seam_end && index >= ready - seam) {
    count = index < ready ? ready - index : 0;
    return pcm->seam_tail() + (index - (ready - seam)) * channels;
  }
  const std::uint64_t limit = seam_end ? ready - seam : ready;
  count = index < limit ? limit - index : 0;
  return pcm->data() + index * channels;
}

const float* StreamCore::frame_at(std::int64_t index, bool runs_on, bool complete, std::uint64_t ready) const {
  std::uint64_t count = 0;
  const auto length = static_cast<std::int64_t>(ready);
  if (index < 0) {
    // The frame before the start: the end of the pass that led here.
    if (!joined || !complete || length + index < 0) return SILENT_FRAME;
    return frames_at(static_cast<std::uint64_t>(length + index), true, ready, count);
  }
  if (index >= length) {
    // Past the end: the start of the next pass, when one follows.
    if (!complete || !runs_on || index - length >= length) return SILENT_FRAME;
    const std::uint64_t into_next = static_cast<std::uint64_t>(index - length);
    const std::uint64_t seam = pcm->seam_frames();
    if (seam > 0 && into_next < seam) return pcm->seam_head() + into_next * static_cast<std::size_t>(pcm->channels);
    return pcm->data() + into_next * static_cast<std::size_t>(pcm->channels);
  }
  return frames_at(static_cast<std::uint64_t>(index), runs_on, ready, count);
}

std::size_t StreamCore::produce(float* out, std::size_t frames, bool& ended) {
  if (step == 1.0) return copy_frames(out, frames, ended);
  return pcm->channels == 1 ? interpolate_frames<1>(out, frames, ended) : interpolate_frames<2>(out, frames, ended);
}

std::size_t StreamCore::copy_frames(float* out, std::size_t frames, bool& ended) {
  const std::size_t channels = static_cast<std::size_t>(pcm->channels);
  // Read "complete" first: once it is set, the ready count read after it is final.
  const bool complete = pcm->complete();
  const std::uint64_t ready = pcm->ready_frames();
  const bool loop = looping.load(std::memory_order_relaxed);
  const bool runs_on = loop || has_waiting_end_callback();
  std::size_t done = 0;
  // While a long file is still being decoded and playback catches up with the decoder,
  // the stream waits (silent, in place) rather than skipping ahead.
  while (done < frames) {
    if (position >= ready) {
      if (!complete) break;
      if (!loop || ready == 0) {
        ended = true;
        break;
      }
      position = 0;
      joined = true;
    }
    std::uint64_t count = 0;
    const float* from = frames_at(position, runs_on, ready, count);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, count));
    if (n == 0) break;
    std::memcpy(out + done * channels, from, n * channels * sizeof(float));
    position += n;
    done += n;
  }
  // The last frame is out: the end is now, not when the next block asks for more.
  if (complete && position >= ready && !loop) ended = true;
  return done;
}

template <int CHANNELS>
std::size_t StreamCore::interpolate_frames(float* out, std::size_t frames, bool& ended) {
  const bool complete = pcm->complete();
  const std::uint64_t ready = pcm->ready_frames();
  const bool loop = looping.load(std::memory_order_relaxed);
  const bool runs_on = loop || has_waiting_end_callback();
  const std::uint64_t increment = step_fixed;
  std::size_t done = 0;
  while (done < frames) {
    if (position >= ready) {
      if (!complete) break;
      if (!loop || ready == 0) {
        ended = true;
        break;
      }
      position -= ready;
      joined = true;
      continue;
    }
    // Wait for the decoder while the frames the interpolation reaches are not there.
    if (!complete && position + 2 >= ready) break;
    std::uint64_t count = 0;
    const float* stretch = position >= 1 ? frames_at(position - 1, runs_on, ready, count) : nullptr;
    if (count >= 4) {
      // The common case: all four frames in one stretch of memory.
      const std::uint64_t last = position + count - 4;
      const float* at = stretch;
      std::uint64_t fraction = phase;
      std::uint64_t moved = 0;
      while (done < frames && position + moved <= last) {
        const float* f = at + moved * CHANNELS;
        const float* w = weights(static_cast<std::uint32_t>(fraction));
        for (int c = 0; c < CHANNELS; ++c) {
          out[done * CHANNELS + c] =
              w[0] * f[c] + w[1] * f[CHANNELS + c] + w[2] * f[2 * CHANNELS + c] + w[3] * f[3 * CHANNELS + c];
        }
        ++done;
        fraction += increment;
        moved += fraction >> 32;
        fraction &= 0xFFFFFFFFu;
      }
      position += moved;
      phase = static_cast<std::uint32_t>(fraction);
      continue;
    }
    const auto here = static_cast<std::int64_t>(position);
    const float* a = frame_at(here - 1, runs_on, complete, ready);
    const float* b = frame_at(here, runs_on, complete, ready);
    const float* c = frame_at(here + 1, runs_on, complete, ready);
    const float* d = frame_at(here + 2, runs_on, complete, ready);
    const float* w = weights(phase);
    for (int ch = 0; ch < CHANNELS; ++ch) out[done * CHANNELS + ch] = w[0] * a[ch] + w[1] * b[ch] + w[2] * c[ch] + w[3] * d[ch];
    ++done;
    const std::uint64_t fraction = phase + increment;
    position += fraction >> 32;
    phase = static_cast<std::uint32_t>(fraction);
  }
  if (complete && position >= ready && !loop) ended = true;
  return done;
}

}  // namespace corvanta::audio
