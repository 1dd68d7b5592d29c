#include "client/voice/output_player.hpp"

#include "client/audio/mixer/mix_tap.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/core/log.hpp"
#include "client/voice/pcm.hpp"
#include "client/voice/speaker_stream.hpp"

namespace corvanta::voice {

// --- mixing ---

namespace {

void render_part(std::span<const std::shared_ptr<BoundedPcmBuffer>> buffers, std::uint8_t* out, std::size_t bytes,
                 std::int32_t* scratch, std::uint8_t* temp) {
  std::memset(out, 0, bytes);
  int voices = 0;
  const std::size_t samples = bytes / 2;
  for (const auto& buffer : buffers) {
    // The first voice goes straight to the output; later ones are summed in.
    std::uint8_t* target = voices == 0 ? out : temp;
    const std::size_t got = buffer->read(std::span<std::uint8_t>(target, bytes));
    if (got == 0) continue;
    ++voices;
    if (voices == 1) continue;
    if (voices == 2) {
      for (std::size_t i = 0; i < samples; ++i) scratch[i] = load_sample(out + i * 2);
    }
    for (std::size_t i = 0; i < got / 2; ++i) scratch[i] += load_sample(temp + i * 2);
  }
  if (voices < 2) return;
  for (std::size_t i = 0; i < samples; ++i) {
    store_sample(out + i * 2, static_cast<std::int16_t>(std::clamp<std::int32_t>(scratch[i], -32768, 32767)));
  }
}

}  // namespace

void render_voice_mix(std::span<const std::shared_ptr<BoundedPcmBuffer>> buffers, std::span<std::uint8_t> out,
                      std::span<std::int32_t> scratch, std::span<std::uint8_t> temp) {
  // Parts hold whole frames of any channel count up to two (4 bytes).
  std::size_t part = std::min(scratch.size() * 2, temp.size()) / 4 * 4;
  if (part == 0) {
    std::memset(out.data(), 0, out.size());
    return;
  }
  for (std::size_t start = 0; start < out.size(); start += part) {
    render_part(buffers, out.data() + start, std::min(part, out.size() - start), scratch.data(), temp.data());
  }
}

int feed_echo_reference(const EchoReferenceBlock& block, int channels, const EchoProcessor& processor,
                        std::vector<std::uint8_t>& mono) {
  if (!processor.apm) return 0;
  mono.resize(block.bytes);
  mono.resize(downmix_to_mono_into(std::span<const std::uint8_t>(block.pcm, block.bytes), channels, mono));
  int given = 0;
  constexpr auto frame_bytes = static_cast<std::size_t>(VOICE_INPUT_FRAME_BYTES);
  for (std::size_t start = 0; start + frame_bytes <= mono.size(); start += frame_bytes) {
    auto frame = AudioFrame::from_pcm(std::span<const std::uint8_t>(mono.data() + start, frame_bytes),
                                      VOICE_SAMPLE_RATE, 1, VOICE_INPUT_FRAME_SAMPLES);
    if (!frame) break;
    if (!processor.apm->process_reverse_stream(frame.value())) break;
    ++given;
  }
  return given;
}

void add_game_mix(EchoReferenceBlock& block, int channels, std::span<float> game) {
  auto& tap = audio::MixTap::instance();
  if (!game_mix_in_echo_reference() || channels < 1 || tap.sample_rate() != VOICE_SAMPLE_RATE) {
    tap.take(game.data(), 0, 0);  // nothing of it is wanted: keep none standing
    return;
  }
  const std::size_t frames =
      std::min(block.bytes / (static_cast<std::size_t>(channels) * VOICE_SAMPLE_WIDTH_BYTES), game.size() / 2);
  const std::size_t got = tap.take(game.data(), frames, frames * GAME_MIX_STANDING_BLOCKS);
  for (std::size_t frame = 0; frame < got; ++frame) {
    const float left = game[frame * 2];
    const float right = game[frame * 2 + 1];
    for (int channel = 0; channel < channels; ++channel) {
      const float added = channels == 1 ? (left + right) / 2 : (channel == 0 ? left : right);
      const std::size_t at = (frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)) * 2;
      std::int16_t voice = 0;
      std::memcpy(&voice, block.pcm + at, sizeof voice);
      const long mixed = std::lround(static_cast<double>(voice) + static_cast<double>(added) * 32767.0);
      const auto limited = static_cast<std::int16_t>(std::clamp(mixed, -32768L, 32767L));
      std::memcpy(block.pcm + at, &limited, sizeof limited);
    }
  }
}

namespace {
std::atomic<bool> game_mix_wanted{true};
}  // namespace

bool gather_echo_block(EchoReferenceBlock& gathered, const EchoReferenceBlock& block, int channels) {
  const std::size_t frame_bytes =
      static_cast<std::size_t>(VOICE_INPUT_FRAME_SAMPLES) * static_cast<std::size_t>(std::max(channels, 1)) * 2;
  if (gathered.bytes == 0 && block.bytes >= frame_bytes) {
    gathered = block;
    return true;
  }
  const std::size_t taken = std::min(block.bytes, sizeof(gathered.pcm) - gathered.bytes);
  std::memcpy(gathered.pcm + gathered.bytes, block.pcm, taken);
  gathered.bytes += taken;
  gathered.output_delay = block.output_delay;
  gathered.delay_known = block.delay_known;
  return gathered.bytes >= frame_bytes;
}

void set_game_mix_in_echo_reference(bool wanted) { game_mix_wanted.store(wanted); }
bool game_mix_in_echo_reference() { return game_mix_wanted.load(); }

// --- shared state of the callback and the echo reference ---

struct RealtimeOutputPlayer::Shared {
  std::atomic<int> channels{VOICE_PREFERRED_OUTPUT_CHANNELS};

  std::mutex snapshot_mutex;
  std::vector<std::shared_ptr<BoundedPcmBuffer>> snapshot;
  // The callback's own working areas, allocated once.
  std::vector<std::int32_t> scratch =
      std::vector<std::int32_t>(static_cast<std::size_t>(VOICE_IO_BLOCK_FRAMES * VOICE_PREFERRED_OUTPUT_CHANNELS));
  std::vector<std::uint8_t> temp = std::vector<std::uint8_t>(sizeof(EchoReferenceBlock::pcm));

  std::atomic<bool> echo_linked{false};
  std::mutex echo_mutex;
  EchoProcessor echo;
  LatestFramesRing<EchoReferenceBlock> echo_queue{VOICE_ECHO_REFERENCE_QUEUE_FRAMES};
  std::atomic<std::uint64_t> echo_processed{0};
  // The device's latest reported output delay, in seconds.
  std::atomic<double> output_delay{0.0};
};

// The open speakers with what their thread renders from: the stream goes first.
struct RealtimeOutputPlayer::Device {
  std::shared_ptr<Shared> shared;
  std::unique_ptr<SpeakerStream> stream;
};

namespace {

// The device's thread: one block of the voices' mix, and its copy for the echo reference.
void render_output(void* user, std::span<std::uint8_t> out, std::optional<double> delay) {
  auto& shared = *static_cast<RealtimeOutputPlayer::Shared*>(user);
  {
    std::lock_guard lock(shared.snapshot_mutex);
    render_voice_mix(shared.snapshot, out, shared.scratch, shared.temp);
  }
  shared.output_delay.store(delay.value_or(0.0), std::memory_order_relaxed);
  if (!shared.echo_linked.load(std::memory_order_acquire)) return;
  // A block larger than a slot is referenced by its start only.
  EchoReferenceBlock block;
  block.bytes = std::min(out.size(), sizeof(block.pcm));
  std::memcpy(block.pcm, out.data(), block.bytes);
  block.output_delay = delay.value_or(0.0);
  block.delay_known = delay.has_value();
  shared.echo_queue.push(block);
}

}  // namespace

// --- per-track playback ---

struct RealtimeOutputPlayer::TrackPlayback {
  std::string sid;
  std::shared_ptr<RemoteTrack> track;
  // The last two receive figures, the older first.
  InboundAudioStats stats_before;
  InboundAudioStats stats_last;
  std::shared_ptr<AudioStream> stream;
  std::shared_ptr<BoundedPcmBuffer> buffer;
  std::shared_ptr<TrackConsumer> consumer;
};

// Moves decoded frames of one stream into its buffer until the stream ends, the player
// stops or it is cancelled.
class RealtimeOutputPlayer::TrackConsumer : public std::enable_shared_from_this<TrackConsumer> {
 public:
  TrackConsumer(std::shared_ptr<AudioStream> stream, std::shared_ptr<BoundedPcmBuffer> buffer,
                std::shared_ptr<bool> running)
      : stream_(std::move(stream)), buffer_(std::move(buffer)), running_(std::move(running)) {}

  void start() { next(); }
  void cancel() {
    cancelled_ = true;
    stream_->close();  // ends a waiting next() with nothing, posted
    if (!waiting_) ended_.set();
  }
  LoopEvent& ended() { return ended_; }

 private:
  void next() {
    if (cancelled_ || !*running_) return ended_.set();
    waiting_ = true;
    // A frame already queued is delivered at once; at most a stream's capacity in a row.
    stream_->next([self = shared_from_this()](StreamItem item) {
      self->waiting_ = false;
      if (self->take(std::move(item))) self->next();
    });
  }
  // False when consuming has ended.
  bool take(StreamItem item) {
    if (cancelled_ || !*running_ || !item) {
      ended_.set();
      return false;
    }
    const auto& samples = item->samples();
    buffer_->extend(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(samples.data()),
                                                  samples.size() * sizeof(std::int16_t)));
    return true;
  }

  std::shared_ptr<AudioStream> stream_;
  std::shared_ptr<BoundedPcmBuffer> buffer_;
  std::shared_ptr<bool> running_;
  bool cancelled_ = false;
  bool waiting_ = false;
  LoopEvent ended_;
};

// --- the player ---

std::shared_ptr<RealtimeOutputPlayer> RealtimeOutputPlayer::create(LoopExecutor executor, VolumeGetter volume) {
  return std::shared_ptr<RealtimeOutputPlayer>(new RealtimeOutputPlayer(std::move(executor), std::move(volume)));
}

RealtimeOutputPlayer::RealtimeOutputPlayer(LoopExecutor executor, VolumeGetter volume)
    : executor_(executor),
      volume_(std::move(volume)),
      shared_(std::make_shared<Shared>()),
      running_flag_(std::make_shared<bool>(false)),
      track_lock_(executor) {}

RealtimeOutputPlayer::~RealtimeOutputPlayer() {
  // A player dropped without close(): the device goes with the last reference to it.
  if (echo_reader_) audio::MixTap::instance().detach();
}

int RealtimeOutputPlayer::channels() const { return shared_->channels.load(); }

std::uint64_t RealtimeOutputPlayer::echo_blocks_processed() const { return shared_->echo_processed.load(); }

std::vector<RealtimeOutputPlayer::VoiceBufferLevel> RealtimeOutputPlayer::buffer_levels() const {
  std::vector<VoiceBufferLevel> levels;
  for (const auto& track : tracks_) {
    const double bytes_per_ms = static_cast<double>(voice_bytes_for_ms(1000, channels())) / 1000.0;
    levels.push_back({static_cast<double>(track->buffer->length()) / bytes_per_ms,
                      static_cast<double>(track->buffer->trimmed_bytes()) / bytes_per_ms,
                      static_cast<double>(track->buffer->starved_bytes()) / bytes_per_ms, track->buffer->gaps(),
                      track->stream->queued_frames(), 0.0, 0.0, track->stats_last});
    const auto& before = track->stats_before;
    const auto& last = track->stats_last;
    if (before.jitter_buffer_emitted > 0 && last.jitter_buffer_emitted > before.jitter_buffer_emitted) {
      const auto emitted = static_cast<double>(last.jitter_buffer_emitted - before.jitter_buffer_emitted);
      levels.back().jitter_buffer_ms = (last.jitter_buffer_delay_s - before.jitter_buffer_delay_s) / emitted * 1000.0;
      levels.back().jitter_target_ms =
          (last.jitter_buffer_target_delay_s - before.jitter_buffer_target_delay_s) / emitted * 1000.0;
    }
  }
  return levels;
}

void RealtimeOutputPlayer::refresh_receive_stats() {
  for (const auto& track : tracks_) {
    std::weak_ptr<TrackPlayback> weak = track;
    request_inbound_audio_stats(*track->track, executor_, [weak](Outcome<InboundAudioStats> stats) {
      auto playback = weak.lock();
      if (!playback || !stats) return;
      playback->stats_before = std::exchange(playback->stats_last, stats.value());
    });
  }
}

double RealtimeOutputPlayer::output_delay_ms() const { return shared_->output_delay.load() * 1000.0; }

std::vector<std::string> RealtimeOutputPlayer::playing_sids() const {
  std::vector<std::string> sids;
  for (const auto& track : tracks_) sids.push_back(track->sid);
  return sids;
}

Task<void> RealtimeOutputPlayer::start() {
  if (running_) throw VoiceFailure("Voice output is already running");
  auto shared = shared_;
  std::exception_ptr failure;
  try {
    std::function<std::shared_ptr<Device>()> open_device = [shared] {
      auto device = std::make_shared<Device>();
      device->shared = shared;
      std::string last_error;
      for (int channels : {VOICE_PREFERRED_OUTPUT_CHANNELS, 1}) {
        shared->channels.store(channels);
        try {
          device->stream = open_speakers(channels, &render_output, shared.get());
          return device;
        } catch (const VoiceUnavailable&) {
          throw;
        } catch (const std::exception& error) {
          last_error = error.what();
        }
      }
      throw VoiceFailure("No compatible audio output device is available: " + last_error);
    };
    auto opening = run_on_worker_within<std::shared_ptr<Device>>(
        executor_, std::chrono::milliseconds(VOICE_DEVICE_OPEN_LIMIT_MS), std::move(open_device));
    auto opened = co_await opening;
    if (!opened) {
      throw VoiceFailure("No compatible audio output device is available: the audio device layer did not answer in " +
                         std::to_string(VOICE_DEVICE_OPEN_LIMIT_MS / 1000) + " s");
    }
    device_ = worker_value(std::move(*opened));
  } catch (...) {
    failure = std::current_exception();  // a VoiceUnavailable stays one
  }
  if (failure) std::rethrow_exception(failure);
  running_ = true;
  *running_flag_ = true;
}

int RealtimeOutputPlayer::feed_echo_reference() {
  if (!shared_->echo_linked.load(std::memory_order_acquire)) return 0;
  auto& echo = *echo_work_;
  int frames = 0;
  std::lock_guard lock(shared_->echo_mutex);
  if (!shared_->echo.apm) return 0;
  while (shared_->echo_queue.pop(echo.block)) {
    try {
      if (shared_->echo.delay_estimator && echo.block.delay_known) {
        shared_->echo.delay_estimator->set_output_delay(echo.block.output_delay);
      }
      const int channels = shared_->channels.load();
      add_game_mix(echo.block, channels, echo.game);
      // Device blocks shorter than the module's 10 ms frame are gathered first.
      if (!gather_echo_block(echo.gathered, echo.block, channels)) continue;
      std::unique_lock<std::mutex> processing;
      if (shared_->echo.processing_lock) processing = std::unique_lock(*shared_->echo.processing_lock);
      const int given = voice::feed_echo_reference(echo.gathered, channels, shared_->echo, echo.mono);
      if (given > 0) shared_->echo_processed.fetch_add(1, std::memory_order_relaxed);
      frames += given;
      echo.gathered.bytes = 0;
    } catch (...) {
      // The echo path never affects playback.
      echo.gathered.bytes = 0;
    }
  }
  return frames;
}

void RealtimeOutputPlayer::read_game_mix(bool wanted) {
  if (wanted == echo_reader_) return;
  echo_reader_ = wanted;
  if (wanted) {
    audio::MixTap::instance().attach();
  } else {
    audio::MixTap::instance().detach();
  }
}

void RealtimeOutputPlayer::renew_snapshot() {
  std::vector<std::shared_ptr<BoundedPcmBuffer>> next;
  for (const auto& track : tracks_) next.push_back(track->buffer);
  {
    std::lock_guard lock(shared_->snapshot_mutex);
    shared_->snapshot.swap(next);
  }
  // The old snapshot goes here, outside the callback's mutex.
}

void RealtimeOutputPlayer::clear_buffer() {
  // The output callback waits for this mutex: under it only pointers are copied, into
  // room made beforehand, never allocated (the snapshot may grow meanwhile: then again).
  std::vector<std::shared_ptr<BoundedPcmBuffer>> buffers;
  for (;;) {
    std::size_t wanted = 0;
    {
      std::lock_guard lock(shared_->snapshot_mutex);
      wanted = shared_->snapshot.size();
    }
    buffers.reserve(wanted);
    std::lock_guard lock(shared_->snapshot_mutex);
    if (shared_->snapshot.size() <= buffers.capacity()) {
      buffers.assign(shared_->snapshot.begin(), shared_->snapshot.end());
      break;
    }
  }
  for (const auto& buffer : buffers) buffer->clear();
}

Task<void> RealtimeOutputPlayer::add_track(std::shared_ptr<RemoteTrack> track) {
  auto locking = track_lock_.lock();
  auto guard = co_await locking;
  if (!running_) throw VoiceFailure("Voice output is not running");
  if (!track || track->sid.empty()) co_return;
  for (const auto& playing : tracks_) {
    if (playing->sid == track->sid) co_return;
  }
  const int channels = shared_->channels.load();
  auto stream = AudioStream::create(executor_, *track,
                                    {.capacity_frames = VOICE_REMOTE_STREAM_QUEUE_FRAMES,
                                     .sample_rate = VOICE_SAMPLE_RATE,
                                     .channels = channels,
                                     .frame_ms = VOICE_REMOTE_FRAME_MS});
  if (!stream) throw VoiceFailure("cannot make an audio stream for track " + track->sid + ": " + stream.error());
  auto playback = std::make_shared<TrackPlayback>();
  playback->sid = track->sid;
  playback->track = track;
  playback->stream = stream.value();
  playback->buffer = std::make_shared<BoundedPcmBuffer>(
      volume_, voice_bytes_for_ms(VOICE_OUTPUT_BUFFER_MS, channels), static_cast<std::size_t>(channels) * 2,
      voice_bytes_for_ms(VOICE_OUTPUT_STARTUP_MS, channels), voice_bytes_for_ms(VOICE_OUTPUT_IDLE_RESET_MS, channels),
      voice_bytes_for_ms(VOICE_OUTPUT_BACKLOG_MS, channels),
      voice_bytes_for_ms(VOICE_OUTPUT_BACKLOG_WINDOW_MS, channels),
      voice_bytes_for_ms(VOICE_OUTPUT_BACKLOG_KEEP_MS, channels));
  playback->consumer = std::make_shared<TrackConsumer>(playback->stream, playback->buffer, running_flag_);
  playback->consumer->start();
  tracks_.push_back(playback);
  renew_snapshot();
}

Task<void> RealtimeOutputPlayer::remove_track(std::shared_ptr<RemoteTrack> track) {
  const std::string sid = track ? track->sid : "";
  auto locking = track_lock_.lock();
  auto guard = co_await locking;
  auto playing = [&] {
    return std::find_if(tracks_.begin(), tracks_.end(), [&](const auto& record) { return record->sid == sid; });
  };
  if (playing() == tracks_.end()) co_return;
  // What it has buffered keeps playing meanwhile.
  auto draining = sleep_for(executor_, std::chrono::milliseconds(VOICE_REMOTE_TRACK_DRAIN_MS));
  co_await draining;
  auto found = playing();
  if (found == tracks_.end()) co_return;
  auto playback = *found;
  tracks_.erase(found);
  renew_snapshot();
  playback->consumer->cancel();
  auto ending = playback->consumer->ended().wait();
  co_await ending;
  playback->stream->close();
}

void RealtimeOutputPlayer::set_echo_processor(EchoProcessor processor) {
  shared_->echo_queue.discard();
  {
    std::lock_guard lock(shared_->echo_mutex);
    shared_->echo = std::move(processor);
    shared_->echo_linked.store(shared_->echo.apm != nullptr, std::memory_order_release);
  }
  echo_work_->gathered.bytes = 0;
  read_game_mix(shared_->echo_linked.load());
}

void RealtimeOutputPlayer::clear_echo_processor(const EchoProcessor& processor) {
  {
    std::lock_guard lock(shared_->echo_mutex);
    if (shared_->echo.apm == processor.apm) shared_->echo.apm.reset();
    if (shared_->echo.delay_estimator == processor.delay_estimator) shared_->echo.delay_estimator.reset();
    if (shared_->echo.processing_lock == processor.processing_lock) shared_->echo.processing_lock.reset();
    shared_->echo_linked.store(shared_->echo.apm != nullptr, std::memory_order_release);
  }
  shared_->echo_queue.discard();
  read_game_mix(shared_->echo_linked.load());
}

Task<void> RealtimeOutputPlayer::close() {
  running_ = false;
  *running_flag_ = false;
  clear_buffer();
  auto device = std::exchange(device_, nullptr);
  try {
    std::function<bool()> stop_device = [device] {
      if (device && device->stream) device->stream->stop();
      return true;
    };
    auto stopping = run_on_worker<bool>(executor_, std::move(stop_device));
    (void)co_await stopping;
  } catch (...) {
    // Closing always completes.
  }
  device.reset();
  {
    auto locking = track_lock_.lock();
    auto guard = co_await locking;
    auto records = std::exchange(tracks_, {});
    renew_snapshot();
    for (const auto& record : records) record->consumer->cancel();
    for (const auto& record : records) {
      auto ending = record->consumer->ended().wait();
      co_await ending;
    }
    for (const auto& record : records) record->stream->close();
  }
  {
    std::lock_guard lock(shared_->echo_mutex);
    shared_->echo = {};
    shared_->echo_linked.store(false);
  }
  read_game_mix(false);
}

}  // namespace corvanta::voice
