#pragma once
// Playback of every remote voice of the room, and the far-end reference for the
// microphone's echo canceller.
//
// Each remote audio track gets a LiveKit audio stream decoded at 48 kHz in the device's
// channel count, feeding its own BoundedPcmBuffer (the voice volume is applied there,
// as audio arrives). The speakers' device thread (speaker_stream.hpp), driven by the
// device clock, mixes whatever each buffer holds at that moment, so a quiet participant
// never holds back one who speaks. While a microphone with echo cancellation is linked,
// each rendered block is also copied into a ring; before the microphone's pump processes
// a frame it has the player give what the ring holds (with the game's mix added,
// downmixed to mono, in 10 ms frames) to the capture's processing module, and pass the
// output latency to the capture's delay estimator. So the reference needs no thread of its own, and the
// device callback wakes nobody.
//
// Thread: RealtimeOutputPlayer belongs to the voice loop (start, add, remove, close
// serialised by its track lock). The output callback (the speakers' thread) takes the
// snapshot mutex for the time of one mix and each buffer's mutex for one read, and
// hands echo work over without waiting or allocating. feed_echo_reference() runs on the
// voice loop and takes the echo processor mutex and, inside it, the capture's
// processing lock; nothing takes them in the other order. Opening and closing the
// device run on worker threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "client/voice/bounded_pcm_buffer.hpp"
#include "client/voice/input_capture.hpp"
#include "client/voice/latest_frames_ring.hpp"
#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "client/voice/livekit_track.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {

// Mixes what each buffer has ready into `out` (16-bit interleaved, `out.size()` bytes):
// silence without data, one voice copied unchanged, several summed in `scratch` and
// limited to the 16-bit range. `temp` holds one block. Allocates nothing; a block
// larger than `scratch` or `temp` is mixed in parts.
void render_voice_mix(std::span<const std::shared_ptr<BoundedPcmBuffer>> buffers, std::span<std::uint8_t> out,
                      std::span<std::int32_t> scratch, std::span<std::uint8_t> temp);

// One rendered block on its way to the echo reference thread.
struct EchoReferenceBlock {
  std::uint8_t pcm[VOICE_IO_BLOCK_FRAMES * VOICE_PREFERRED_OUTPUT_CHANNELS * VOICE_SAMPLE_WIDTH_BYTES];
  std::size_t bytes = 0;
  double output_delay = 0.0;
  bool delay_known = false;
};

// Downmixes a rendered block and gives it to `processor` in 10 ms frames (a shorter
// remainder is dropped; an error drops the rest of the block). `mono` holds the
// downmixed block. Returns the frames given.
int feed_echo_reference(const EchoReferenceBlock& block, int channels, const EchoProcessor& processor,
                        std::vector<std::uint8_t>& mono);

// The speakers play the game's audio as well as the voices: its final mix (from the
// mixer's tap) is added to each rendered block before the downmix, so the echo
// canceller removes the game's music from the microphone too. `game` holds one block
// of stereo floats. At most GAME_MIX_STANDING_BLOCKS blocks of it are left standing.
inline constexpr std::size_t GAME_MIX_STANDING_BLOCKS = 4;
void add_game_mix(EchoReferenceBlock& block, int channels, std::span<float> game);
// Gathers device blocks into `gathered` until it holds at least one 10 ms frame (true);
// a block that holds one itself is taken as it is. The caller empties `gathered` (bytes
// 0) once it has fed it.
bool gather_echo_block(EchoReferenceBlock& gathered, const EchoReferenceBlock& block, int channels);
// On by default; off only to measure what it is worth.
void set_game_mix_in_echo_reference(bool wanted);
bool game_mix_in_echo_reference();

class RealtimeOutputPlayer : public std::enable_shared_from_this<RealtimeOutputPlayer> {
 public:
  using VolumeGetter = std::function<double()>;

  static std::shared_ptr<RealtimeOutputPlayer> create(LoopExecutor executor, VolumeGetter volume);
  ~RealtimeOutputPlayer();
  RealtimeOutputPlayer(const RealtimeOutputPlayer&) = delete;
  RealtimeOutputPlayer& operator=(const RealtimeOutputPlayer&) = delete;

  // Opens the default output (stereo, else mono). Throws
  // VoiceFailure: "Voice output is already running", "No compatible audio output
  // device is available: ...".
  Task<void> start();
  // Throws VoiceFailure("Voice output is not running") when not running.
  Task<void> add_track(std::shared_ptr<RemoteTrack> track);
  // Stops playing the track after the drain delay; nothing when it is not played.
  Task<void> remove_track(std::shared_ptr<RemoteTrack> track);
  void clear_buffer();
  // While a processor is linked the rendered blocks are kept for it and the game's
  // mix is read.
  void set_echo_processor(EchoProcessor processor);
  // Unlinks only what is still these very objects.
  void clear_echo_processor(const EchoProcessor& processor);
  // Gives the linked processor what the speakers played since the last call (the
  // microphone's pump calls it before each frame, on the voice loop). Returns the
  // 10 ms frames given.
  int feed_echo_reference();
  Task<void> close();

  bool running() const { return running_; }
  int channels() const;
  std::vector<std::string> playing_sids() const;
  // What each voice has buffered for playout (milliseconds) and what it has dropped to
  // keep its delay down, in the order of playing_sids().
  struct VoiceBufferLevel {
    double buffered_ms = 0.0;
    double trimmed_ms = 0.0;
    double starved_ms = 0.0;
    std::size_t gaps = 0;
    std::size_t stream_queued_frames = 0;
    // The core's jitter buffer between the last two refresh_receive_stats() answers:
    // its average delay and the delay it aimed at (0 until two answers came).
    double jitter_buffer_ms = 0.0;
    double jitter_target_ms = 0.0;
    // The core's latest receive figures (totals since the voice began).
    InboundAudioStats received;
  };
  std::vector<VoiceBufferLevel> buffer_levels() const;
  // Asks the core for each voice's receive figures (answered later on the loop).
  void refresh_receive_stats();
  // What the device reported last as its delay from the callback to the speakers.
  double output_delay_ms() const;
  // Reference blocks given to the processing module so far (for tests and figures).
  std::uint64_t echo_blocks_processed() const;

  // What the device callback and the echo thread share with the player.
  struct Shared;

 private:
  struct Device;
  struct TrackPlayback;
  class TrackConsumer;

  // The echo reference's working areas (one block each, allocated once).
  struct EchoWork {
    EchoReferenceBlock block;
    EchoReferenceBlock gathered;
    std::vector<std::uint8_t> mono = std::vector<std::uint8_t>(sizeof(EchoReferenceBlock::pcm));
    std::vector<float> game = std::vector<float>(static_cast<std::size_t>(VOICE_IO_BLOCK_FRAMES) * 2);
  };

  RealtimeOutputPlayer(LoopExecutor executor, VolumeGetter volume);
  void renew_snapshot();
  // Reads the game's mix (as the mixer tap's reader) or stops.
  void read_game_mix(bool wanted);

  LoopExecutor executor_;
  VolumeGetter volume_;
  std::shared_ptr<Shared> shared_;  // what the callback and the echo thread use
  std::shared_ptr<Device> device_;
  std::shared_ptr<bool> running_flag_;
  bool running_ = false;
  std::unique_ptr<EchoWork> echo_work_ = std::make_unique<EchoWork>();
  bool echo_reader_ = false;
  LoopLock track_lock_;
  std::vector<std::shared_ptr<TrackPlayback>> tracks_;  // in the order they were added
};

}  // namespace corvanta::voice
