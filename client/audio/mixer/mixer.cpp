#include "client/audio/mixer/mixer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "client/audio/mixer/capture_writer.hpp"
#include "client/audio/mixer/mix_tap.hpp"
#include "client/audio/mixer/mixer_stream.hpp"
#include "client/audio/mixer/output_device.hpp"
#include "client/audio/mixer/pcm_decoder.hpp"
#include "client/audio/mixer/stream_core.hpp"
#include "client/core/log.hpp"

namespace corvanta::audio {
namespace {

constexpr std::size_t MAX_BLOCK_FRAMES = 1024;
// End callbacks that start streams inside one block, at most; a stream that restarts
// itself from its own end callback every block would otherwise never let the block end.
constexpr int MAX_LATE_STARTS_PER_BLOCK = 4096;
// Two seconds of stereo output between the device thread and the capture file.
constexpr std::size_t CAPTURE_RING_SAMPLES = 48000 * 2 * 2;
constexpr auto HOUSEKEEPING_PERIOD = std::chrono::milliseconds(10);

std::atomic<std::uint32_t> next_channel{1};
std::atomic<std::uint64_t> next_end_handle{1};

// Above the knee the mix bends smoothly towards full scale instead of clipping.
inline float soft_limit(float x) {
  constexpr float knee = 0.9f;
  constexpr float room = 1.0f - knee;
  float magnitude = std::fabs(x);
  if (magnitude <= knee) return x;
  float bent = knee + room * std::tanh((magnitude - knee) / room);
  return x < 0 ? -bent : bent;
}

// Linear balance: the centre leaves both sides untouched, the far side fades out.
inline void pan_gains(float pan, float volume, float& left, float& right) {
  left = volume * std::min(1.0f, 1.0f - pan);
  right = volume * std::min(1.0f, 1.0f + pan);
}

// Adds `frames` frames of mono or stereo `from` into the stereo `to`.
inline void add_scaled(float* to, const float* from, std::size_t frames, std::size_t channels, float left,
                       float right) {
  if (channels == 1) {
    for (std::size_t i = 0; i < frames; ++i) {
      to[2 * i] += from[i] * left;
      to[2 * i + 1] += from[i] * right;
    }
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    to[2 * i] += from[2 * i] * left;
    to[2 * i + 1] += from[2 * i + 1] * right;
  }
}

// A change of volume or pan reaches the gains at most this fast (full scale in 5 ms):
// a step written at once, such as the last step of a short fade, is heard as a glide
// rather than as a click.
constexpr float GAIN_GLIDE_PER_FRAME = 1.0f / static_cast<float>(STOP_FADE_FRAMES);

inline float glide_towards(float from, float to) {
  if (from < to) return std::min(to, from + GAIN_GLIDE_PER_FRAME);
  return std::max(to, from - GAIN_GLIDE_PER_FRAME);
}

// add_scaled, with the gains moving from `heard_left`/`heard_right` towards the wanted
// ones frame by frame; the heard gains are left where the glide got to.
inline void add_gliding(float* to, const float* from, std::size_t frames, std::size_t channels, float& heard_left,
                        float& heard_right, float left, float right) {
  std::size_t i = 0;
  for (; i < frames && (heard_left != left || heard_right != right); ++i) {
    heard_left = glide_towards(heard_left, left);
    heard_right = glide_towards(heard_right, right);
    const float l = from[i * channels];
    const float r = channels == 1 ? l : from[i * channels + 1];
    to[2 * i] += l * heard_left;
    to[2 * i + 1] += r * heard_right;
  }
  add_scaled(to + 2 * i, from + i * channels, frames - i, channels, left, right);
}

// The stop's fade-out from frame `done` of it on: a raised cosine, so that the gain
// itself starts and ends without a corner.
inline void fade_out(float* samples, std::size_t frames, std::size_t channels, std::uint32_t done) {
  constexpr double pi = 3.14159265358979323846;
  for (std::size_t i = 0; i < frames; ++i) {
    const double k = static_cast<double>(done + i + 1) / static_cast<double>(STOP_FADE_FRAMES + 1);
    const auto gain = static_cast<float>(0.5 * (1.0 + std::cos(pi * k)));
    for (std::size_t c = 0; c < channels; ++c) samples[i * channels + c] *= gain;
  }
}

}  // namespace

// Where the device thread is while it runs end callbacks: the block and the frame at
// which the stream ended. Set only on the device thread, only around the callbacks.
struct CallbackCursor {
  Mixer::Impl* mixer;
  std::uint32_t frame;
};
thread_local CallbackCursor* t_callback_cursor = nullptr;

struct Mixer::Impl {
  // `owner` serialises initialise and shutdown; `lifecycle` guards the session for them
  // and create_stream, and is never held while a device thread is joined (an end
  // callback may be making a stream at that moment).
  std::mutex owner;
  std::mutex lifecycle;
  std::atomic<bool> open{false};
  OutputConfig config;
  std::uint64_t session = 0;
  PcmCache pcm_cache;
  std::shared_ptr<PcmDecodeQueue> decode_queue;  // shared: a creator may still use it at shutdown

  // Streams on their way to the device thread (pushed by any thread, taken whole).
  std::atomic<StreamCore*> incoming{nullptr};
  // Streams the device thread let go of (pushed by it, taken whole by the housekeeper).
  std::atomic<StreamCore*> retired{nullptr};

  // Device thread only.
  StreamCore* head = nullptr;
  StreamCore* tail = nullptr;
  StreamCore* late_head = nullptr;
  std::uint64_t block = 0;
  std::uint64_t current_session = 0;
  std::vector<float> scratch;
  std::atomic<std::uint64_t> frames_mixed{0};

  // The output's life (the card, its feeder, the null device); it renders through us.
  static void render_for_device(void* user, float* out, std::size_t frames) {
    static_cast<Impl*>(user)->render(out, frames);
  }
  OutputDevice device{&Impl::render_for_device, this};

  // Housekeeping: frees what the device thread let go of and writes the capture file.
  std::thread housekeeper;
  std::mutex housekeeper_mutex;
  std::condition_variable housekeeper_wake;
  bool housekeeper_stop = false;
  std::unique_ptr<CaptureWriter> capture;

  void render(float* out, std::size_t frames);
  void render_block(float* out, std::size_t frames);
  void take_incoming();
  void mix_stream(StreamCore& core, float* out, std::size_t from, std::size_t frames);
  void fire_end_callbacks(StreamCore& core, std::uint32_t frame);
  void start_late(StreamCore& core, std::uint32_t frame);
  void unlink(StreamCore& core);
  void retire(StreamCore& core);
  void free_retired();
  void release_all();

  void start_housekeeper();
  void stop_devices();
};

// ---- The device thread ------------------------------------------------------------

void Mixer::Impl::render(float* out, std::size_t frames) {
  float* const mixed = out;
  const std::size_t total = frames;
  while (frames > 0) {
    std::size_t n = std::min(frames, MAX_BLOCK_FRAMES);
    render_block(out, n);
    out += n * 2;
    frames -= n;
  }
  MixTap::instance().push(mixed, total, config.sample_rate);
}

void Mixer::Impl::take_incoming() {
  StreamCore* taken = incoming.exchange(nullptr, std::memory_order_acquire);
  // The stack is newest first; link in creation order.
  StreamCore* reversed = nullptr;
  while (taken != nullptr) {
    StreamCore* next_taken = taken->stack_next;
    taken->stack_next = reversed;
    reversed = taken;
    taken = next_taken;
  }
  while (reversed != nullptr) {
    StreamCore* core = reversed;
    reversed = core->stack_next;
    core->stack_next = nullptr;
    core->prev = tail;
    core->next = nullptr;
    if (tail != nullptr) {
      tail->next = core;
    } else {
      head = core;
    }
    tail = core;
  }
}

void Mixer::Impl::render_block(float* out, std::size_t frames) {
  std::fill(out, out + frames * 2, 0.0f);
  take_incoming();
  ++block;
  for (StreamCore* core = head; core != nullptr;) {
    StreamCore* next_core = core->next;
    if (core->mixed_in_block != block) {
      core->mixed_in_block = block;
      std::size_t from = core->start_block == block ? core->start_frame : 0;
      mix_stream(*core, out, from, frames);
    }
    // A stream nobody holds any more goes once it is silent for good.
    if (core->abandoned.load(std::memory_order_acquire) && !core->in_late_list && core->stop_ramp_left == 0 &&
        core->state.load(std::memory_order_acquire) != static_cast<int>(PlayState::playing)) {
      unlink(*core);
      retire(*core);
    }
    core = next_core;
  }
  // Streams made while this block was mixing join it whole: the block is not out yet, so
  // a sound started as another stops (an immediate outro) leaves no hole between them.
  StreamCore* last_before = tail;
  take_incoming();
  for (StreamCore* core = last_before != nullptr ? last_before->next : head; core != nullptr; core = core->next) {
    if (core->mixed_in_block == block) continue;
    core->mixed_in_block = block;
    mix_stream(*core, out, core->start_block == block ? core->start_frame : 0, frames);
  }
  // Streams that end callbacks started in this block, from the frame they start at.
  for (int late = 0; late_head != nullptr; ++late) {
    StreamCore* core = late_head;
    late_head = core->late_next;
    core->late_next = nullptr;
    core->in_late_list = false;
    if (late < MAX_LATE_STARTS_PER_BLOCK && core->mixed_in_block != block) {
      core->mixed_in_block = block;
      mix_stream(*core, out, core->start_frame, frames);
    }
  }
  for (std::size_t i = 0; i < frames * 2; ++i) out[i] = soft_limit(out[i]);
  if (capture) capture->offer(out, frames);
  frames_mixed.fetch_add(frames, std::memory_order_relaxed);
}

void Mixer::Impl::mix_stream(StreamCore& core, float* out, std::size_t from, std::size_t frames) {
  core.apply_controls();
  auto playing = [&core] { return core.state.load(std::memory_order_acquire) == static_cast<int>(PlayState::playing); };
  if (!playing() && core.stop_ramp_left == 0) {
    core.audible = false;
    return;
  }
  float left = 0.0f;
  float right = 0.0f;
  pan_gains(core.pan.load(std::memory_order_relaxed), core.volume.load(std::memory_order_relaxed), left, right);
  if (!core.audible) {
    // A sound that begins (or begins again) starts at its own level: its onset is its own.
    core.heard_left = left;
    core.heard_right = right;
  }
  const std::size_t channels = static_cast<std::size_t>(core.pcm->channels);
  std::size_t at = from;
  while (at < frames) {
    bool ended = false;
    const bool stopping = core.stop_ramp_left > 0;
    const std::size_t wanted = stopping ? std::min<std::size_t>(frames - at, core.stop_ramp_left) : frames - at;
    std::size_t made = core.produce(scratch.data(), wanted, ended);
    if (made == 0 && !ended && !stopping) break;  // waiting for the decoder: silent for now
    if (stopping) {
      fade_out(scratch.data(), made, channels, STOP_FADE_FRAMES - core.stop_ramp_left);
      // A stream caught up with its decoder ends its fade-out at once.
      core.stop_ramp_left = made == 0 ? 0 : core.stop_ramp_left - static_cast<std::uint32_t>(made);
    }
    if (stopping) {
      add_scaled(out + at * 2, scratch.data(), made, channels, core.heard_left, core.heard_right);
    } else {
      add_gliding(out + at * 2, scratch.data(), made, channels, core.heard_left, core.heard_right, left, right);
    }
    at += made;
    if (stopping) {
      if (core.stop_ramp_left == 0 || ended) {
        // The stop is complete: rewound, and silent unless it was played again meanwhile.
        core.rewind();
        if (!playing()) {
          core.audible = false;
          return;
        }
      }
      continue;
    }
    if (ended) {
      int expected = static_cast<int>(PlayState::playing);
      core.state.compare_exchange_strong(expected, static_cast<int>(PlayState::stopped), std::memory_order_acq_rel);
      core.rewind();
      core.audible = false;
      fire_end_callbacks(core, static_cast<std::uint32_t>(at));
      return;
    }
  }
  core.audible = true;
  core.published_position.store(core.position, std::memory_order_relaxed);
}

void Mixer::Impl::fire_end_callbacks(StreamCore& core, std::uint32_t frame) {
  // Claim every armed slot first: a callback registered by one of these callbacks waits
  // for the next end.
  bool claimed[StreamCore::END_SLOTS] = {};
  for (int i = 0; i < StreamCore::END_SLOTS; ++i) {
    int expected = EndSlot::armed;
    claimed[i] = core.end_slots[i].state.compare_exchange_strong(expected, EndSlot::firing, std::memory_order_acq_rel);
  }
  CallbackCursor cursor{this, frame};
  CallbackCursor* outer = t_callback_cursor;
  t_callback_cursor = &cursor;
  for (int i = 0; i < StreamCore::END_SLOTS; ++i) {
    if (!claimed[i]) continue;
    try {
      core.end_slots[i].callback();
    } catch (...) {
      // A failing callback is the caller's to report; the mix goes on.
    }
    core.end_slots[i].state.store(EndSlot::spent, std::memory_order_release);
  }
  t_callback_cursor = outer;
}

void Mixer::Impl::start_late(StreamCore& core, std::uint32_t frame) {
  if (core.session != current_session) return;
  core.start_block = block;
  core.start_frame = frame;
  core.mixed_in_block = 0;
  core.joined = true;  // it runs on from the sound that just ended
  if (!core.in_late_list) {
    core.in_late_list = true;
    core.late_next = late_head;
    late_head = &core;
  }
}

void Mixer::Impl::unlink(StreamCore& core) {
  if (core.prev != nullptr) {
    core.prev->next = core.next;
  } else {
    head = core.next;
  }
  if (core.next != nullptr) {
    core.next->prev = core.prev;
  } else {
    tail = core.prev;
  }
  core.prev = core.next = nullptr;
}

void Mixer::Impl::retire(StreamCore& core) {
  core.stack_next = retired.load(std::memory_order_relaxed);
  while (!retired.compare_exchange_weak(core.stack_next, &core, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

// Called by MixerStream::play when a stream starts on the device thread inside an end
// callback: it joins the block at the frame where the ending stream stopped.
void start_within_callback(StreamCore& core) {
  if (t_callback_cursor != nullptr) t_callback_cursor->mixer->start_late(core, t_callback_cursor->frame);
}

// ---- Housekeeping -----------------------------------------------------------------

void Mixer::Impl::free_retired() {
  StreamCore* core = retired.exchange(nullptr, std::memory_order_acquire);
  while (core != nullptr) {
    StreamCore* next_core = core->stack_next;
    core->stack_next = nullptr;
    core->self.reset();  // frees it unless a MixerStream still refers to it
    core = next_core;
  }
}

// With the device stopped: the mixer lets go of every stream it held.
void Mixer::Impl::release_all() {
  free_retired();
  take_incoming();
  for (StreamCore* core = head; core != nullptr;) {
    StreamCore* next_core = core->next;
    core->prev = core->next = nullptr;
    core->late_next = nullptr;
    core->in_late_list = false;
    core->self.reset();
    core = next_core;
  }
  head = tail = late_head = nullptr;
}

void Mixer::Impl::start_housekeeper() {
  housekeeper_stop = false;
  housekeeper = std::thread([this] {
    auto next_reopen = std::chrono::steady_clock::now();
    std::unique_lock lock(housekeeper_mutex);
    while (!housekeeper_stop) {
      housekeeper_wake.wait_for(lock, HOUSEKEEPING_PERIOD);
      lock.unlock();
      free_retired();
      if (capture) capture->drain();
      device.look_after(next_reopen);
      lock.lock();
    }
  });
}

// With the housekeeper stopped between: no opening under way can race its reopening.
void Mixer::Impl::stop_devices() {
  device.begin_closing();
  {
    std::lock_guard lock(housekeeper_mutex);
    housekeeper_stop = true;
  }
  housekeeper_wake.notify_all();
  if (housekeeper.joinable()) housekeeper.join();
  device.close();
}

// ---- Mixer ------------------------------------------------------------------------

OutputConfig OutputConfig::from_environment() {
  OutputConfig config;
  if (const char* device = std::getenv("CORVANTA_AUDIO_DEVICE")) {
    std::string name(device);
    if (name == "null") config.device = Device::null_paced;
    if (name == "manual") config.device = Device::manual;
  }
  if (const char* capture = std::getenv("CORVANTA_AUDIO_CAPTURE")) config.capture_path = capture;
  return config;
}

Mixer& Mixer::instance() {
  // Never destroyed: the process may end while the device still runs.
  static Mixer* mixer = new Mixer();
  return *mixer;
}

Mixer::Mixer() : impl_(std::make_unique<Impl>()) {}
Mixer::~Mixer() { shutdown(); }

MixerStatus Mixer::initialise(const OutputConfig& config) {
  std::lock_guard serial(impl_->owner);
  std::lock_guard lock(impl_->lifecycle);
  if (impl_->open.load()) return {MixerError::already_initialised, "already initialized"};
  Impl& m = *impl_;
  m.config = config;
  if (m.config.sample_rate <= 0) m.config.sample_rate = 48000;
  if (m.config.period_frames <= 0) m.config.period_frames = 480;
  m.current_session = m.session = m.session + 1;
  m.block = 0;
  m.frames_mixed.store(0);
  try {
    m.scratch.assign(MAX_BLOCK_FRAMES * 2, 0.0f);
    m.capture.reset();
    if (!m.config.capture_path.empty()) {
      auto writer = std::make_unique<CaptureWriter>(m.config.sample_rate, CAPTURE_RING_SAMPLES);
      if (writer->open(m.config.capture_path)) {
        m.capture = std::move(writer);
      } else {
        log::warning("corvanta", "Mixer: cannot write the capture file " + m.config.capture_path);
      }
    }
  } catch (const std::bad_alloc&) {
    return {MixerError::memory, "out of memory opening the output"};
  }
  m.decode_queue = std::make_shared<PcmDecodeQueue>();
  m.device.prepare(m.config);
  m.start_housekeeper();
  m.device.start();
  m.open.store(true);
  return {};
}

void Mixer::shutdown() {
  std::lock_guard serial(impl_->owner);
  {
    std::lock_guard lock(impl_->lifecycle);
    if (!impl_->open.load()) return;
    impl_->open.store(false);  // from here on no stream joins this session
  }
  impl_->stop_devices();
  std::lock_guard lock(impl_->lifecycle);
  impl_->release_all();
  // Unfinished decoding ends here; a later session decodes afresh.
  impl_->decode_queue.reset();
  impl_->pcm_cache.clear();
  if (impl_->capture) impl_->capture->close();
  impl_->capture.reset();
}

bool Mixer::initialised() const { return impl_->open.load(); }
int Mixer::sample_rate() const { return impl_->config.sample_rate; }
int Mixer::period_frames() const { return impl_->config.period_frames; }
OutputConfig::Device Mixer::device() const { return impl_->device.device(); }
std::uint64_t Mixer::frames_mixed() const { return impl_->frames_mixed.load(std::memory_order_relaxed); }
std::uint64_t Mixer::underrun_frames() const { return impl_->device.underrun_frames(); }
std::uint64_t Mixer::card_reopens() const { return impl_->device.card_reopens(); }
std::uint64_t Mixer::capture_frames_dropped() const { return impl_->capture ? impl_->capture->dropped_frames() : 0; }

void Mixer::render(float* out, std::size_t frames) {
  if (!impl_->open.load() || impl_->config.device != OutputConfig::Device::manual) {
    std::fill(out, out + frames * 2, 0.0f);
    return;
  }
  impl_->render(out, frames);
}

std::shared_ptr<Stream> Mixer::create_stream(Bytes bytes, MixerStatus* status) {
  MixerStatus local;
  MixerStatus& result = status != nullptr ? *status : local;
  const MixerStatus closed{MixerError::not_initialised, "the output is not initialised"};
  std::uint64_t session = 0;
  std::uint32_t output_rate = 0;
  std::shared_ptr<PcmDecodeQueue> decode_queue;
  {
    std::lock_guard lock(impl_->lifecycle);
    if (!impl_->open.load()) {
      result = closed;
      return nullptr;
    }
    session = impl_->session;
    output_rate = static_cast<std::uint32_t>(impl_->config.sample_rate);
    decode_queue = impl_->decode_queue;
  }
  if (!bytes) {
    result = {MixerError::bad_format, "no sound data"};
    return nullptr;
  }
  try {
    // Decoding happens here, on the caller's thread, outside every lock.
    std::shared_ptr<PcmWindow> window;
    auto pcm = impl_->pcm_cache.get(bytes, static_cast<int>(output_rate), *decode_queue, result, window,
                                    static_cast<std::uint64_t>(std::max(0, impl_->config.primed_ms)));
    if (!pcm) return nullptr;
    auto core =
        std::make_shared<StreamCore>(std::move(bytes), pcm, std::move(window), next_channel.fetch_add(1), output_rate);
    auto stream = std::make_shared<MixerStream>(core);
    std::lock_guard lock(impl_->lifecycle);
    if (!impl_->open.load() || impl_->session != session) {
      result = closed;
      return nullptr;
    }
    core->session = session;
    core->self = core;
    core->stack_next = impl_->incoming.load(std::memory_order_relaxed);
    while (!impl_->incoming.compare_exchange_weak(core->stack_next, core.get(), std::memory_order_release,
                                                  std::memory_order_relaxed)) {
    }
    result = {};
    return stream;
  } catch (const std::bad_alloc&) {
    result = {MixerError::memory, "out of memory making a stream"};
    return nullptr;
  }
}

// ---- MixerStream ------------------------------------------------------------------

namespace {
constexpr float MIN_RATE = 100.0f;
constexpr float MAX_RATE = 768000.0f;
}  // namespace

MixerStream::~MixerStream() { core_->abandoned.store(true, std::memory_order_release); }

float MixerStream::default_rate() const { return static_cast<float>(core_->pcm->file_rate); }
float MixerStream::rate() const { return core_->rate.load(std::memory_order_relaxed); }
float MixerStream::volume() const { return core_->volume.load(std::memory_order_relaxed); }
float MixerStream::pan() const { return core_->pan.load(std::memory_order_relaxed); }
bool MixerStream::looping() const { return core_->looping.load(std::memory_order_relaxed); }
std::uint32_t MixerStream::channel() const { return core_->channel; }
std::uint64_t MixerStream::position_frames() const { return core_->published_position.load(std::memory_order_relaxed); }
std::uint64_t MixerStream::length_frames() const { return core_->pcm->length_frames(); }
std::uint64_t MixerStream::decoded_frames() const { return core_->decoded_frames(); }

bool MixerStream::set_pan(float pan) {
  if (std::isnan(pan)) return false;
  core_->pan.store(std::clamp(pan, -1.0f, 1.0f), std::memory_order_relaxed);
  return true;
}

bool MixerStream::set_volume(float volume) {
  if (std::isnan(volume)) return false;
  core_->volume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
  return true;
}

bool MixerStream::set_rate(float hertz) {
  if (std::isnan(hertz) || hertz < 0.0f) return false;
  // 0 asks for the file's own rate.
  float wanted = hertz == 0.0f ? default_rate() : std::clamp(hertz, MIN_RATE, MAX_RATE);
  core_->rate.store(wanted, std::memory_order_relaxed);
  return true;
}

bool MixerStream::set_loop(bool looping) {
  core_->looping.store(looping, std::memory_order_relaxed);
  return true;
}

bool MixerStream::play() {
  int before = core_->state.exchange(static_cast<int>(PlayState::playing), std::memory_order_acq_rel);
  if (before != static_cast<int>(PlayState::playing)) start_within_callback(*core_);
  return true;
}

bool MixerStream::pause() {
  int expected = static_cast<int>(PlayState::playing);
  return core_->state.compare_exchange_strong(expected, static_cast<int>(PlayState::paused), std::memory_order_acq_rel);
}

bool MixerStream::stop() {
  core_->state.store(static_cast<int>(PlayState::stopped), std::memory_order_release);
  core_->rewinds.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool MixerStream::is_playing() const {
  return core_->state.load(std::memory_order_acquire) == static_cast<int>(PlayState::playing);
}

std::uint64_t MixerStream::on_end(std::function<void()> callback) {
  if (!callback) return 0;
  for (EndSlot& slot : core_->end_slots) {
    int state = slot.state.load(std::memory_order_acquire);
    if (state != EndSlot::free && state != EndSlot::spent) continue;
    if (!slot.state.compare_exchange_strong(state, EndSlot::writing, std::memory_order_acq_rel)) continue;
    try {
      slot.callback = std::move(callback);
    } catch (...) {
      slot.callback = nullptr;
      slot.state.store(EndSlot::free, std::memory_order_release);
      return 0;
    }
    std::uint64_t handle = next_end_handle.fetch_add(1);
    slot.id.store(handle, std::memory_order_relaxed);
    slot.state.store(EndSlot::armed, std::memory_order_release);
    return handle;
  }
  return 0;
}

bool MixerStream::remove_end(std::uint64_t handle) {
  if (handle == 0) return false;
  for (EndSlot& slot : core_->end_slots) {
    if (slot.id.load(std::memory_order_relaxed) != handle) continue;
    int expected = EndSlot::armed;
    return slot.state.compare_exchange_strong(expected, EndSlot::spent, std::memory_order_acq_rel);
  }
  return false;
}

}  // namespace corvanta::audio
