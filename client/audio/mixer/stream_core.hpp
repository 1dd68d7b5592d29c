#pragma once
// The mixer's side of one stream: the controls any thread may set, the end callbacks,
// and the playback state that only the device thread touches.
//
// Threads: the atomics are written by any thread (through MixerStream) and read by the
// device thread. Fields under "device thread only" are touched only while mixing, or
// before the core is handed to the device thread. The core is freed by the housekeeping
// thread once the device thread has let go of it and no MixerStream refers to it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/mixer/pcm_decoder.hpp"

struct SpeexResamplerState_;

namespace corvanta::audio {

// A speexdsp resampler from one input rate to the output rate; no resampler at all
// when the two agree, and the samples are then copied as they are.
class RateConverter {
 public:
  RateConverter(int channels, std::uint32_t in_rate, std::uint32_t out_rate);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  bool ok() const { return ok_; }
  bool passthrough() const { return state_ == nullptr; }
  std::uint32_t in_rate() const { return in_rate_; }
  // Input frames of silence that flush the filter's tail at the end of a sound.
  std::uint32_t tail_frames() const { return tail_frames_; }
  // Starts afresh: empty filter history, output aligned with the input.
  void reset();
  // Consumes up to *in_frames frames (silence when `in` is null) and writes up to
  // *out_frames; both are updated to what was done.
  void process(const float* in, std::uint32_t* in_frames, float* out, std::uint32_t* out_frames);

 private:
  SpeexResamplerState_* state_ = nullptr;
  std::uint32_t in_rate_;
  std::uint32_t tail_frames_ = 0;
  bool ok_ = true;
};

enum class PlayState : int { stopped = 0, playing = 1, paused = 2 };

// One end-of-stream callback slot. A slot moves free → writing → armed → firing → spent
// (or armed → spent when removed); spent slots are reclaimed by the next registration on
// a thread that may free memory.
struct EndSlot {
  enum : int { free = 0, writing = 1, armed = 2, firing = 3, spent = 4 };
  std::atomic<int> state{free};
  std::atomic<std::uint64_t> id{0};
  std::function<void()> callback;
};

struct StreamCore {
  static constexpr int END_SLOTS = 8;

  StreamCore(Bytes source_bytes, std::shared_ptr<const PcmBuffer> decoded, std::uint32_t channel_number,
             std::uint32_t output_rate);
  ~StreamCore();

  // Set by any thread.
  std::atomic<float> volume{1.0f};
  std::atomic<float> pan{0.0f};
  std::atomic<float> rate;
  std::atomic<bool> looping{false};
  std::atomic<int> state{static_cast<int>(PlayState::stopped)};
  std::atomic<std::uint32_t> rewinds{0};     // raised by stop(): the device thread rewinds
  std::atomic<bool> abandoned{false};        // the last MixerStream is gone
  std::atomic<RateConverter*> pending_converter{nullptr};  // made by set_rate, taken by the device thread
  std::atomic<RateConverter*> retired_converter{nullptr};  // left by the device thread, freed by set_rate
  std::atomic<std::uint64_t> published_position{0};
  EndSlot end_slots[END_SLOTS];

  // Fixed at creation.
  const Bytes bytes;  // keeps the file's bytes alive for as long as the stream exists
  const std::shared_ptr<const PcmBuffer> pcm;
  const std::uint32_t channel;
  const std::uint32_t output_rate;
  std::uint64_t session = 0;  // which mixer session holds it

  // Device thread only.
  RateConverter* converter = nullptr;
  std::uint64_t position = 0;   // frames of the file consumed in this pass
  std::uint32_t tail_left = 0;  // silence still to feed the resampler after the last pass
  std::uint32_t seen_rewinds = 0;
  std::uint64_t mixed_in_block = 0;  // block number in which it was last mixed
  std::uint64_t start_block = 0;     // block in which an end callback started it...
  std::uint32_t start_frame = 0;     // ...and the frame of that block it starts at
  bool in_late_list = false;
  StreamCore* late_next = nullptr;
  StreamCore* prev = nullptr;
  StreamCore* next = nullptr;

  // Hand-over links: pushed by one thread, taken whole by another.
  StreamCore* stack_next = nullptr;
  std::shared_ptr<StreamCore> self;  // the mixer's own hold, dropped by the housekeeper

  // Device thread: fetches the newest converter, rewinds when asked.
  void apply_controls();
  void rewind();
  // Device thread: writes up to `frames` frames in the file's own channel layout;
  // `ended` is set when the last pass ran out.
  std::size_t produce(float* out, std::size_t frames, bool& ended);
};

}  // namespace corvanta::audio

namespace corvanta::audio {
// Device thread, inside an end callback: the stream just started joins the current block
// at the frame where the ending stream stopped. Elsewhere it does nothing.
void start_within_callback(StreamCore& core);
}  // namespace corvanta::audio
