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

StreamCore::StreamCore(Bytes source_bytes, std::shared_ptr<const PcmBuffer> decoded, std::shared_ptr<PcmWindow> ring,
                       std::uint32_t channel_number, std::uint32_t output_rate_hz)
    : rate(static_cast<float>(decoded->file_rate)),
      bytes(std::move(source_bytes)),
      pcm(std::move(decoded)),
      window(std::move(ring)),
      channel(channel_number),
      output_rate(output_rate_hz) {}

StreamCore::~StreamCore() = default;

void StreamCore::rewind() {
  if (window) {
    const std::uint64_t length = pcm->capacity_frames();
    if (position >= length) {
      window_base += length;  // at the end: the next pass follows in the window already
    } else if (position > 0 || phase != 0 || restarting) {
      restart_asked = window->restart_asked.fetch_add(1, std::memory_order_acq_rel) + 1;
      restarting = true;
    }
  }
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

void StreamCore::pass_state(bool& complete, std::uint64_t& ready) {
  if (!window) {
    // Read "complete" first: once it is set, the ready count read after it is final.
    complete = pcm->complete();
    ready = pcm->ready_frames();
    return;
  }
  complete = false;
  ready = 0;
  if (restarting) {
    if (window->restart_done.load(std::memory_order_acquire) != restart_asked) return;
    window_base = window->restart_at.load(std::memory_order_relaxed);
    restarting = false;
  }
  const std::uint64_t length = pcm->capacity_frames();
  const std::uint64_t written = window->written.load(std::memory_order_acquire);
  ready = std::min(length, written > window_base ? written - window_base : 0);
  complete = ready == length;
}

bool StreamCore::tail_fits(std::uint64_t ready) const {
  return window ? ready == pcm->capacity_frames() : pcm->tail_fits();
}

const float* StreamCore::body(std::uint64_t index, std::uint64_t limit, std::uint64_t& count) const {
  count = index < limit ? limit - index : 0;
  if (!window) return pcm->data() + index * static_cast<std::size_t>(pcm->channels);
  count = std::min(count, window->stretch(window_base + index));
  return window->slot(window_base + index);
}

bool StreamCore::turn_pass(bool loop, bool& complete, std::uint64_t& ready, bool& ended) {
  if (!complete) return false;  // waiting for the decoder
  if (!loop || ready == 0) {
    ended = true;
    return false;
  }
  position -= ready;
  if (window) window_base += ready;
  joined = true;
  pass_state(complete, ready);
  return true;
}

void StreamCore::release_window() {
  // What this pass no longer reads; a few frames back for the interpolation.
  if (!window || restarting) return;
  const std::uint64_t at = window_base + position;
  window->consumed.store(at > 4 ? at - 4 : 0, std::memory_order_release);
  published_base.store(window_base, std::memory_order_relaxed);
}

std::uint64_t StreamCore::decoded_frames() const {
  if (!window) return pcm->ready_frames();
  // While a restart is on its way nothing of the new pass is there yet; once done, the
  // pass starts where the decoder started it.
  if (window->restart_done.load(std::memory_order_acquire) != window->restart_asked.load(std::memory_order_acquire)) {
    return 0;
  }
  const std::uint64_t written = window->written.load(std::memory_order_acquire);
  const std::uint64_t base =
      std::max(published_base.load(std::memory_order_relaxed), window->restart_at.load(std::memory_order_relaxed));
  return written > base ? written - base : 0;
}

const float* StreamCore::frames_at(std::uint64_t index, bool runs_on, std::uint64_t ready, std::uint64_t& count) const {
  const std::size_t channels = static_cast<std::size_t>(pcm->channels);
  const std::uint64_t seam = pcm->seam_frames();
  const bool seam_end = seam > 0 && runs_on && tail_fits(ready);
  if (seam > 0 && joined && index < seam) {
    count = seam - index;
    return pcm->seam_head() + index * channels;
  }
  if (seam_end && index >= ready - seam) {
    count = index < ready ? ready - index : 0;
    return pcm->seam_tail() + (index - (ready - seam)) * channels;
  }
  return body(index, seam_end ? ready - seam : ready, count);
}

const float* StreamCore::frame_at(std::int64_t index, bool runs_on, bool complete, std::uint64_t ready) const {
  std::uint64_t count = 0;
  const auto length = static_cast<std::int64_t>(ready);
  const std::uint64_t seam = pcm->seam_frames();
  if (index < 0) {
    // The frame before the start: the end of the pass that led here.
    if (!joined || !complete || length + index < 0) return SILENT_FRAME;
    if (window && seam == 0) {
      const auto at = static_cast<std::int64_t>(window_base) + index;
      return at < 0 ? SILENT_FRAME : window->slot(static_cast<std::uint64_t>(at));
    }
    if (seam > 0)
      return pcm->seam_tail() + (seam + static_cast<std::uint64_t>(index)) * static_cast<std::size_t>(pcm->channels);
    return frames_at(static_cast<std::uint64_t>(length + index), true, ready, count);
  }
  if (index >= length) {
    // Past the end: the start of the next pass, when one follows.
    if (!complete || !runs_on || index - length >= length) return SILENT_FRAME;
    const std::uint64_t into_next = static_cast<std::uint64_t>(index - length);
    if (seam > 0 && into_next < seam) return pcm->seam_head() + into_next * static_cast<std::size_t>(pcm->channels);
    if (window) {
      const std::uint64_t at = window_base + static_cast<std::uint64_t>(index);
      return at < window->written.load(std::memory_order_acquire) ? window->slot(at) : SILENT_FRAME;
    }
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
  bool complete = false;
  std::uint64_t ready = 0;
  pass_state(complete, ready);
  const bool loop = looping.load(std::memory_order_relaxed);
  const bool runs_on = loop || has_waiting_end_callback();
  std::size_t done = 0;
  // While a long file is still being decoded and playback catches up with the decoder,
  // the stream waits (silent, in place) rather than skipping ahead.
  while (done < frames) {
    if (position >= ready) {
      if (!turn_pass(loop, complete, ready, ended)) break;
      continue;
    }
    std::uint64_t count = 0;
    const float* from = frames_at(position, runs_on, ready, count);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, count));
    if (n == 0) break;
    std::memcpy(out + done * channels, from, n * channels * sizeof(float));
    position += n;
    done += n;
  }
  release_window();
  // The last frame is out: the end is now, not when the next block asks for more.
  if (complete && position >= ready && !loop) ended = true;
  return done;
}

template <int CHANNELS>
std::size_t StreamCore::interpolate_frames(float* out, std::size_t frames, bool& ended) {
  bool complete = false;
  std::uint64_t ready = 0;
  pass_state(complete, ready);
  const bool loop = looping.load(std::memory_order_relaxed);
  const bool runs_on = loop || has_waiting_end_callback();
  const std::uint64_t increment = step_fixed;
  std::size_t done = 0;
  while (done < frames) {
    if (position >= ready) {
      if (!turn_pass(loop, complete, ready, ended)) break;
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
    for (int ch = 0; ch < CHANNELS; ++ch)
      out[done * CHANNELS + ch] = w[0] * a[ch] + w[1] * b[ch] + w[2] * c[ch] + w[3] * d[ch];
    ++done;
    const std::uint64_t fraction = phase + increment;
    position += fraction >> 32;
    phase = static_cast<std::uint32_t>(fraction);
  }
  release_window();
  if (complete && position >= ready && !loop) ended = true;
  return done;
}

}  // namespace corvanta::audio
