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

namespace corvanta::audio {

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

  StreamCore(Bytes source_bytes, std::shared_ptr<const PcmBuffer> decoded, std::shared_ptr<PcmWindow> window,
             std::uint32_t channel_number, std::uint32_t output_rate);
  ~StreamCore();

  // Set by any thread.
  std::atomic<float> volume{1.0f};
  std::atomic<float> pan{0.0f};
  std::atomic<float> rate;  // the file's own rate: no pitch change
  std::atomic<bool> looping{false};
  std::atomic<int> state{static_cast<int>(PlayState::stopped)};
  std::atomic<std::uint32_t> rewinds{0};  // raised by stop(): the device thread rewinds
  std::atomic<bool> abandoned{false};     // the last MixerStream is gone
  std::atomic<std::uint64_t> published_position{0};
  std::atomic<std::uint64_t> published_base{0};  // streamed: window_base, for decoded_frames()
  EndSlot end_slots[END_SLOTS];

  // Fixed at creation.
  const Bytes bytes;  // keeps the file's bytes alive for as long as the stream exists
  const std::shared_ptr<const PcmBuffer> pcm;
  const std::shared_ptr<PcmWindow> window;  // a streamed sound's samples; null when `pcm` holds them
  const std::uint32_t channel;
  const std::uint32_t output_rate;
  std::uint64_t session = 0;  // which mixer session holds it

  // Device thread only.
  std::uint64_t position = 0;  // frames of the file consumed in this pass
  std::uint32_t phase = 0;     // pitched: how far playback is between `position` and the next frame (/2^32)
  double step = 1.0;           // frames of the file per output frame (the pitch)
  std::uint64_t step_fixed = std::uint64_t{1} << 32;  // the same in 32.32 fixed point
  bool joined = false;               // this pass runs on from a previous one (a loop's repeat, a handover)
  bool audible = false;              // the last block mixed it as playing
  std::uint32_t stop_ramp_left = 0;  // frames still to fade out after a stop, then rewind
  // The gains it was last heard at. A change of volume glides from these, and a stop
  // fades out from them, whatever volume is written with or after it (a stop without
  // a fade writes 0 as it stops).
  float heard_left = 0.0f;
  float heard_right = 0.0f;
  std::uint64_t window_base = 0;  // streamed: the window frame where this pass starts
  bool restarting = false;        // streamed: waiting for the decoder to start the sound again
  std::uint32_t restart_asked = 0;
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

  // Device thread: takes the pitch, and starts the fade-out of a stop (or rewinds at
  // once what was not heard).
  void apply_controls();
  void rewind();
  // Device thread: writes up to `frames` frames in the file's own channel layout;
  // `ended` is set when the last pass ran out.
  std::size_t produce(float* out, std::size_t frames, bool& ended);
  // Frames decoded from the start of this pass on (any thread). For a streamed sound
  // they may run on into the next pass.
  std::uint64_t decoded_frames() const;

 private:
  // How much of this pass may be read; `complete` once all of it.
  void pass_state(bool& complete, std::uint64_t& ready);
  bool tail_fits(std::uint64_t ready) const;
  // The body's frames from `index` of this pass on, up to `limit`, in one stretch.
  const float* body(std::uint64_t index, std::uint64_t limit, std::uint64_t& count) const;
  // At the end of the pass: on into the next (a loop), or the end (`ended`). False when
  // playback cannot go on now: ended, or waiting for the decoder.
  bool turn_pass(bool loop, bool& complete, std::uint64_t& ready, bool& ended);
  void release_window();
  // The frames from `index` of this pass on, as far as one stretch of memory goes: the
  // seam copy of the start (a pass that runs on from another), the body, or the seam
  // copy of the end (a pass that runs on into another). `count` is set to how many.
  const float* frames_at(std::uint64_t index, bool runs_on, std::uint64_t ready, std::uint64_t& count) const;
  // One frame of this pass at any index: before the start is the end of the pass that
  // led here (or silence), past the end the next pass (or silence).
  const float* frame_at(std::int64_t index, bool runs_on, bool complete, std::uint64_t ready) const;
  bool has_waiting_end_callback() const;
  std::size_t copy_frames(float* out, std::size_t frames, bool& ended);
  template <int CHANNELS>
  std::size_t interpolate_frames(float* out, std::size_t frames, bool& ended);
};

}  // namespace corvanta::audio

namespace corvanta::audio {
// Device thread, inside an end callback: the stream just started joins the current block
// at the frame where the ending stream stopped. Elsewhere it does nothing.
void start_within_callback(StreamCore& core);
}  // namespace corvanta::audio
