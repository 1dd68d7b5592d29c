#pragma once
// Decoding of Ogg Vorbis and WAV bytes held in memory into float PCM at the output rate.
//
// A sound is decoded once, when its first stream is made, and its PCM is shared by every
// stream of the same bytes (PcmCache, keyed by the byte buffer's identity); a file at
// another rate is converted to the output rate as it is decoded. The device thread so
// only copies ready samples, and runs a resampler only for a stream whose pitch was
// changed. The first seconds are decoded at once, on the caller's thread; the rest of a
// long file is decoded by the decoding thread (PcmDecodeQueue) into the same buffer,
// which was allocated in full up front, while the sound may already play. Files with
// more than two channels are folded to mono.
//
// A converted file is converted as a sound on its own, from silence to silence, which
// tapers its first and last few dozen samples. For a pass that runs on into another
// (a loop's seam, an intro handing over to its loop) the buffer also holds both ends
// converted as if the file repeated: the seam copies, read in place of those samples.
//
// A file longer than STREAMED_ABOVE_SECONDS is not held whole: each of its streams has a
// window of its own (PcmWindow), a ring of WINDOW_SECONDS that the decoding thread keeps
// filled ahead of playback, pass after pass. Everything decoded, whole or windowed,
// counts against one budget, DECODED_BUDGET_BYTES; a sound that would pass it does not
// play.
//
// Threads: PcmBuffer is written only by its decoder (the creating thread, then the
// decoding thread) and read by any thread up to ready_frames(); PcmCache and
// PcmDecodeQueue may be used from any thread but the device thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"

namespace corvanta::audio {

// The longest sound we hold decoded, in seconds: a bound on the memory a hostile or
// broken file can make us take.
inline constexpr std::uint64_t MAX_DECODED_SECONDS = 900;
// What is decoded before create_stream returns: a short sound whole, a long one's start.
inline constexpr std::uint64_t PRIMED_SECONDS = 3;
// Longer sounds are streamed through a window of their own per stream.
inline constexpr std::uint64_t STREAMED_ABOVE_SECONDS = 20;
inline constexpr std::uint64_t WINDOW_SECONDS = 4;
// Decoded samples held at once, whole sounds and windows together: 256 MiB.
inline constexpr std::uint64_t DECODED_BUDGET_BYTES = 256ull << 20;

// The decoded samples held now, in bytes, against DECODED_BUDGET_BYTES.
class DecodedBudget {
 public:
  // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
  static bool take(std::uint64_t bytes);
  static void give_back(std::uint64_t bytes);
  static std::uint64_t held();
};

class PcmBuffer {
 public:
  // `hold_samples` false: a streamed sound's description (rates, length, seam copies);
  // its samples pass through each stream's PcmWindow. Throws std::bad_alloc when the
  // samples do not fit the budget.
  PcmBuffer(int channels, int sample_rate, int file_rate, std::uint64_t capacity_frames, bool hold_samples = true);
  ~PcmBuffer();
  PcmBuffer(const PcmBuffer&) = delete;
  PcmBuffer& operator=(const PcmBuffer&) = delete;

  const int channels;     // 1 or 2
  const int sample_rate;  // the rate the samples are held at: the output rate
  const int file_rate;    // the file's own rate

  const float* data() const { return samples_.get(); }
  bool streamed() const { return !holds_samples_; }
  // Frames that may be read; published by the decoder as it goes.
  std::uint64_t ready_frames() const { return ready_.load(std::memory_order_acquire); }
  // True once ready_frames() is the whole sound.
  bool complete() const { return complete_.load(std::memory_order_acquire); }
  // One pass: exact once complete, the expected length until then.
  std::uint64_t length_frames() const {
    bool done = complete();
    return done ? ready_frames() : capacity_;
  }

  // The seam copies: the first and the last seam_frames() frames of the sound converted
  // as one pass of a repeating signal. None (0) for a file already at the output rate,
  // whose samples join as they are, and for a sound too short to have two ends.
  std::uint64_t seam_frames() const { return seam_frames_; }
  const float* seam_head() const { return seam_head_.get(); }
  const float* seam_tail() const { return seam_tail_.get(); }
  // True once the sound is decoded whole to its expected length: the tail copy fits.
  bool tail_fits() const { return complete() && ready_frames() == capacity_; }

  // Decoder only.
  std::uint64_t capacity_frames() const { return capacity_; }
  // Set before the buffer is shared.
  void set_seams(std::uint64_t frames, std::unique_ptr<float[]> head, std::unique_ptr<float[]> tail) {
    seam_frames_ = frames;
    seam_head_ = std::move(head);
    seam_tail_ = std::move(tail);
  }
  float* writable() { return samples_.get(); }
  void publish(std::uint64_t frames) { ready_.store(frames, std::memory_order_release); }
  void mark_complete() { complete_.store(true, std::memory_order_release); }
  // Decoding was given up before the end: the cache must not hand this out again.
  void mark_truncated() { truncated_.store(true, std::memory_order_release); }
  bool truncated() const { return truncated_.load(std::memory_order_acquire); }

 private:
  const std::uint64_t capacity_;
  const bool holds_samples_;
  std::uint64_t charged_ = 0;
  std::unique_ptr<float[]> samples_;
  std::uint64_t seam_frames_ = 0;
  std::unique_ptr<float[]> seam_head_;
  std::unique_ptr<float[]> seam_tail_;
  std::atomic<std::uint64_t> ready_{0};
  std::atomic<bool> complete_{false};
  std::atomic<bool> truncated_{false};
};

// One stream's window on a streamed sound: a ring the decoder writes pass after pass
// (each pass exactly the sound's length), frames counted from the stream's start.
//
// Threads: the decoding thread writes the ring and `written`; the mixing thread reads up
// to `written` and moves `consumed`; a restart is asked by the mixing thread and done by
// the decoder. All through atomics.
class PcmWindow {
 public:
  // Throws std::bad_alloc when the ring does not fit the budget.
  PcmWindow(int channels, std::uint64_t frames);
  ~PcmWindow();
  PcmWindow(const PcmWindow&) = delete;
  PcmWindow& operator=(const PcmWindow&) = delete;

  const int channels;
  const std::uint64_t frames;  // the ring's size

  float* slot(std::uint64_t frame) { return ring_.get() + (frame % frames) * static_cast<std::uint64_t>(channels); }
  const float* slot(std::uint64_t frame) const {
    return ring_.get() + (frame % frames) * static_cast<std::uint64_t>(channels);
  }
  // Frames from `frame` on that lie in one stretch of memory, up to the ring's end.
  std::uint64_t stretch(std::uint64_t frame) const { return frames - frame % frames; }

  std::atomic<std::uint64_t> written{0};   // frames published by the decoder
  std::atomic<std::uint64_t> consumed{0};  // frames before this one are no longer read
  // A stop rewinds: the mixing thread raises `restart_asked`; the decoder starts the
  // sound again at frame `restart_at` of the ring and then sets `restart_done`.
  std::atomic<std::uint32_t> restart_asked{0};
  std::atomic<std::uint32_t> restart_done{0};
  std::atomic<std::uint64_t> restart_at{0};

 private:
  std::unique_ptr<float[]> ring_;
};

// The decoding of one file, from its first frame to its last, in steps.
class PcmDecodeJob {
 public:
  // Opens the bytes (Ogg Vorbis recognised by its "OggS" capture pattern, everything else
  // offered to libsndfile) and decodes up to PRIMED_SECONDS. Null with `status` set when
  // the bytes are not a sound we read.
  // `primed_ms`: how much is decoded before it returns (PRIMED_SECONDS unless given).
  static std::unique_ptr<PcmDecodeJob> start(Bytes bytes, int output_rate, MixerStatus& status,
                                             std::uint64_t primed_ms = PRIMED_SECONDS * 1000);
  virtual ~PcmDecodeJob() = default;

  // A streamed sound's window decoding for one stream, primed with its first seconds.
  static std::unique_ptr<PcmDecodeJob> start_window(Bytes bytes, std::shared_ptr<const PcmBuffer> sound,
                                                    std::shared_ptr<PcmWindow> window, MixerStatus& status,
                                                    std::uint64_t primed_ms = PRIMED_SECONDS * 1000);

  const std::shared_ptr<PcmBuffer>& pcm() const { return pcm_; }
  virtual bool finished() const { return pcm_->complete(); }
  // Decodes about `frames` more output frames; marks the buffer complete at the end
  // (or at damaged data, keeping what came before it). False when there was nothing to
  // do (a full window).
  virtual bool step(std::uint64_t frames) = 0;
  // Nobody plays the sound any more.
  virtual bool unused() const { return pcm_.use_count() == 1; }
  // Gives up: what is ready is all there will be.
  virtual void abandon() {
    pcm_->mark_truncated();
    pcm_->mark_complete();
  }

 protected:
  std::shared_ptr<PcmBuffer> pcm_;
};

// The decoding thread: finishes long files in turns of a few thousand frames each.
class PcmDecodeQueue {
 public:
  PcmDecodeQueue();
  ~PcmDecodeQueue();
  PcmDecodeQueue(const PcmDecodeQueue&) = delete;
  PcmDecodeQueue& operator=(const PcmDecodeQueue&) = delete;

  // Takes over an unfinished job; when the queue is stopping, the job is abandoned.
  void add(std::unique_ptr<PcmDecodeJob> job);
  // Abandons every job still queued (used at shutdown) and waits for the current turn.
  void abandon_all();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<PcmDecodeJob>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Decoded PCM by byte-buffer identity. Holds only weak references: PCM lives as long as
// some stream uses it.
class PcmCache {
 public:
  // The bytes' PCM at `output_rate`; a long file's remaining decoding goes to `queue`.
  // For a streamed sound, the description only (see PcmBuffer::streamed) and `window`
  // set to a fresh window, already primed, whose decoding also goes to `queue`.
  // `primed_ms` as for PcmDecodeJob::start.
  std::shared_ptr<const PcmBuffer> get(const Bytes& bytes, int output_rate, PcmDecodeQueue& queue, MixerStatus& status,
                                       std::shared_ptr<PcmWindow>& window,
                                       std::uint64_t primed_ms = PRIMED_SECONDS * 1000);
  void clear();

 private:
  struct Entry {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    std::weak_ptr<const PcmBuffer> pcm;
  };
  std::mutex mutex_;
  std::map<const void*, Entry> entries_;
};

}  // namespace corvanta::audio
