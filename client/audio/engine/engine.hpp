#pragma once
// The audio engine's inside: source records, the tables and every internal operation
// of SoundManager. SoundManager is a thin owner of one Engine.
//
// Threads: every member below the lock line is read and changed only under `lock_`
// (re-entrant: operations call one another while holding it). Delayed work (fade and
// ramp steps, watchers, polling fallbacks) runs on the scheduler and holds only weak
// references, so it gives up once the engine or the record is gone. End notifications
// run on the mixer's mixing thread and never take the lock: a Handover starts the
// waiting stream there, and the records follow on the scheduler. Sounds are read and
// decoded before the lock is taken, never while it is held, and never on the scheduler.

#include "client/audio/engine/clock.hpp"
#include "client/audio/engine/decision_log.hpp"
#include "client/audio/engine/sound_cacher.hpp"
#include "client/audio/engine/sound_manager.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanta::audio::detail {

// The master volumes the engine starts with, and what a volume that is not a number sets.
inline constexpr double INITIAL_MUSIC_VOLUME = 0.2;
inline constexpr double INITIAL_SOUND_VOLUME = 1.0;
inline constexpr double INITIAL_AMBIENCE_VOLUME = 0.3;

// `value` bounded to lo..hi; `fallback` when it is not finite.
inline double bounded_finite(double value, double lo, double hi, double fallback) {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

// A table keyed by text that remembers insertion order; re-inserting a key moves it
// to the newest end.
template <typename V>
class OrderedTable {
 public:
  using Item = std::pair<std::string, V>;

  V* find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  void put_newest(const std::string& key, V value) {
    erase(key);
    items_.emplace_back(key, std::move(value));
    index_[key] = std::prev(items_.end());
  }
  // Replaces in place when present (keeps the position), else appends.
  void put(const std::string& key, V value) {
    if (V* existing = find(key)) {
      *existing = std::move(value);
      return;
    }
    put_newest(key, std::move(value));
  }
  bool erase(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    items_.erase(it->second);
    index_.erase(it);
    return true;
  }
  std::size_t size() const { return items_.size(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  template <typename Keep>
  void erase_oldest_where(Keep&& removable) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (removable(it->first)) {
        index_.erase(it->first);
        items_.erase(it);
        return;
      }
    }
  }

 private:
  std::list<Item> items_;
  std::unordered_map<std::string, typename std::list<Item>::iterator> index_;
};

// A stream waiting to take over from another at the sample the other's end is mixed (a
// loop after its intro, a boundary outro after its loop). The mixing thread starts it
// itself, lock-free; the engine may call it off until then.
class Handover {
 public:
  // `stop_calls_off`: a stop of the source calls it off (an intro's loop); otherwise the
  // stream still takes over and the stop's fade carries on over it (a boundary outro).
  Handover(std::shared_ptr<Stream> next, bool stop_calls_off)
      : next_(std::move(next)), stop_calls_off_(stop_calls_off) {}
  const std::shared_ptr<Stream>& next() const { return next_; }
  bool stop_calls_off() const { return stop_calls_off_; }
  // Mixing thread (or whoever sees the end first): starts the stream unless called off.
  void fire() {
    int expected = ARMED;
    if (state_.compare_exchange_strong(expected, FIRED, std::memory_order_acq_rel) && next_) next_->play();
  }
  // Calls it off; false when it has fired already.
  bool cancel() {
    int expected = ARMED;
    return state_.compare_exchange_strong(expected, CANCELLED, std::memory_order_acq_rel) ||
           expected == CANCELLED;
  }
  bool armed() const { return state_.load(std::memory_order_acquire) == ARMED; }
  bool fired() const { return state_.load(std::memory_order_acquire) == FIRED; }

 private:
  enum : int { ARMED, FIRED, CANCELLED };
  std::shared_ptr<Stream> next_;
  const bool stop_calls_off_;
  std::atomic<int> state_{ARMED};
};

struct EndCallback {
  std::shared_ptr<Stream> stream;
  std::uint64_t id = 0;
};

// "sfx", "music" or "ambience": the kind as the audio log and handles write it.
const char* kind_name(SoundKind kind);
// The kind a packet or caller names; nothing for any other text.
std::optional<SoundKind> kind_from_name(const std::string& name);

// Where a layer sits: one sound per target, a new one replaces the old.
struct LayerTarget {
  std::string scope;    // empty: "global"
  std::string context;
  std::string layer;    // empty: "main"
};

// The text key of a target: "kind:scope:context:layer".
std::string target_key(SoundKind kind, const LayerTarget& target);

// A layer to play (music or ambience), its numbers already bounded: what the `audio`
// packet or a caller of SoundManager asks for, made once where the request comes in.
struct LayerRequest {
  SoundKind kind = SoundKind::music;
  std::string asset;
  std::string intro;   // empty: no intro
  std::string outro;   // empty: no outro
  std::string handle;  // empty: a fresh "<kind>:" handle
  std::string bus;     // empty: the kind's name
  LayerTarget target;
  double volume = 1.0;  // 0..1
  int priority = 0;     // -100..100
  long long fade_in_ms = 0;
  long long fade_out_ms = 0;  // of the layer this one replaces
  bool loop = true;
  bool seamless = true;
  std::map<std::string, double> ducking;  // bus -> gain 0..1
};

// One managed sound.
struct AudioSource {
  std::string handle;
  std::shared_ptr<Stream> stream;
  SoundKind kind = SoundKind::sfx;
  std::string bus;
  std::string asset;
  double base_volume = 1.0;
  int priority = 0;
  std::string target;
  std::string outro;
  std::map<std::string, double> ducking;
  std::uint64_t generation = 0;
  double created_at = 0.0;     // seconds of the engine's clock
  std::uint64_t created_order = 0;  // tie-break among sources made at the same moment
  bool paused = false;
  bool stream_paused = false;  // the pause has happened: the stream itself is paused
  double envelope = 1.0;
  std::uint64_t fade_token = 0;
  bool seamless = true;
  bool stopping = false;
  std::vector<std::shared_ptr<Stream>> queued_streams;
  std::vector<EndCallback> backend_callbacks;
  std::shared_ptr<Handover> handover;  // the queued stream that follows this one's end
};
using SourcePtr = std::shared_ptr<AudioSource>;

enum class FadeDirection { in, out };
// "immediate" or "boundary", as the audio log writes it.
const char* outro_mode_name(OutroMode mode);

// How a sound is stopped: faded out over `fade_ms` (the fade bounds it), or paused there;
// `play_outro` lets a looping layer end on its outro, as `outro_mode` says.
struct StopRequest {
  long long fade_ms = 0;
  bool pause = false;
  bool play_outro = false;
  OutroMode outro_mode = OutroMode::immediate;
};
enum class FadeEnd { none, stop, stop_with_outro, pause };

// Everything a layer's stages need to know about the packet that made it.
struct LayerPlan {
  SoundKind kind = SoundKind::music;
  std::string asset;
  std::string handle;
  std::string target;
  std::string bus;
  std::string outro;
  double base_volume = 1.0;
  int priority = 0;
  bool loop = true;
  bool seamless = true;
  long long fade_in_ms = 0;
  std::map<std::string, double> ducking;
  std::uint64_t generation = 0;
};

struct InstallOptions {
  std::shared_ptr<Stream> prepared;
  std::optional<double> start_envelope;
  std::optional<long long> remaining_fade_ms;
  std::optional<std::string> outro_override;
  bool watch = true;
  // False where no file may be read or decoded (the scheduler): without `prepared`
  // nothing plays.
  bool may_decode = true;
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  explicit Engine(SoundManagerOptions options);
  ~Engine();
  void shutdown();

  // Public operations (SoundManager forwards here).
  std::shared_ptr<Stream> play(const std::string& asset, double volume, double pan, double pitch,
                               const PlayOptions& options);
  // Fade times in milliseconds are bounded here to 0..MAX_FADE_MS.
  void stop_all(long long fade_ms, bool play_outros, OutroMode outro_mode);
  // `volume` bounded to 0..1; the kind's initial volume when it is not finite.
  void set_master_volume(SoundKind kind, double volume);
  double master_volume(SoundKind kind) const;
  bool handle_audio_command(const Json& packet);
  // `prepared`: the layer's stream, made beforehand (an outro at the end of a fade).
  SourcePtr play_layer(const LayerRequest& request, std::shared_ptr<Stream> prepared = nullptr);
  void stop_handle(const std::string& handle, const StopRequest& how);
  void resume_music(long long fade_ms, const std::string& handle);
  bool has_managed_audio(SoundKind kind, const std::string& handle, const std::string& asset) const;
  // The handle that fills a layer target; empty when none.
  std::string handle_at_target(SoundKind kind, const LayerTarget& target) const;

  std::string menuclick_sound() const;
  std::string menuenter_sound() const;
  void set_menuclick_sound(const std::string& asset);
  void set_menuenter_sound(const std::string& asset);
  std::filesystem::path sounds_folder() const;

  // State for tools and tests.
  std::size_t run_due();
  std::size_t source_count() const;
  std::size_t generation_entries() const;
  std::vector<std::string> handles() const;
  double bus_gain(const std::string& bus) const;
  std::size_t cache_file_reads() const;
  std::size_t cache_tracked_streams();
  std::size_t cache_files() const;

 private:
  // Internal operations.
  std::optional<std::string> _asset_path(const std::string& name) const;
  static bool _valid_id(const Json& value);
  std::shared_ptr<Stream> _create_stream(const std::string& asset, double volume, double pan, double pitch,
                                         bool looping, bool start);
  std::uint64_t _on_stream_end(const std::shared_ptr<Stream>& stream, std::function<void()> callback);
  std::uint64_t _next_generation(const std::string& handle);
  std::uint64_t _generation(const std::string& handle) const;
  double _master_gain(SoundKind kind) const;
  double _duck_gain(const std::string& bus) const;
  double _base_mix_volume(const AudioSource& source) const;
  double _effective_volume(const AudioSource& source) const;
  void _apply_mix();
  // `gain`: 0..1.
  void _set_bus_gain(const std::string& bus, double gain, long long fade_ms);
  void _fade(const SourcePtr& source, long long duration_ms, FadeDirection direction, FadeEnd end,
             std::optional<double> start_envelope = std::nullopt, std::shared_ptr<Stream> outro = nullptr);
  void _release_source(const std::string& handle, std::optional<std::uint64_t> generation);
  void _watch(const SourcePtr& source);
  void _retire_handle(const std::string& handle, long long fade_ms);
  void _retire_target(const std::string& target, long long fade_ms);
  SourcePtr _install(const LayerPlan& plan, const std::string& asset, bool loop, InstallOptions options);
  void _continue_after_intro(const std::weak_ptr<AudioSource>& intro, const LayerPlan& plan, TimePoint intro_started);
  bool _begin_immediate_outro(const SourcePtr& source, std::shared_ptr<Stream> outro);
  bool _begin_boundary_outro(const SourcePtr& source, std::shared_ptr<Stream> outro);
  std::string _move_to_outro_handle(const SourcePtr& source);
  void _boundary_takeover(const std::weak_ptr<AudioSource>& weak, const std::string& handle,
                          const std::shared_ptr<Stream>& outro, const std::string& outro_asset);

  std::string new_hex() const;
  double now_seconds() const;
  void note(const char* event, const AudioSource& source, std::optional<double> volume = std::nullopt);
  void note_line(Json line);
  void clear_callbacks(AudioSource& source, bool remove);
  SourcePtr pick_victim(const std::function<bool(const AudioSource&)>& counts) const;
  std::size_t count_sources(const std::function<bool(const AudioSource&)>& counts) const;
  void stop_now(const SourcePtr& victim, const char* why);
  void write_volume(const std::shared_ptr<Stream>& stream, const std::string& handle, double volume, bool probe);
  void stop_and_unpin(const std::shared_ptr<Stream>& stream);
  // The stream a source's handover will start, while it waits: it follows the source's
  // volume, so that it comes in at the level the source ends at.
  static std::shared_ptr<Stream> waiting_stream(const AudioSource& source);
  // A handover that fired after its source was stopped or replaced: the started stream
  // becomes the source's own, so that the fade or release under way covers it.
  void adopt_fired_handover(AudioSource& source);
  void cancel_handover(AudioSource& source);
  // The outro a stop of `handle` will play, read and decoded before the lock is taken.
  std::shared_ptr<Stream> prepare_outro(const std::string& handle, SourcePtr& for_source);
  // `task`, made now, for an end notification to hand to the scheduler: its way to the
  // engine's lock that allocates nothing on the mixing thread.
  std::shared_ptr<Scheduler::Prepared> prepare_deferred(std::function<void()> task) const;
  // Logs the end notifications that failed since the last report (never on the mixing thread).
  void report_failed_end_notifications();

  struct FadeJob;
  struct RampJob;
  void run_fade_step(const std::shared_ptr<FadeJob>& job);
  void run_ramp_step(const std::shared_ptr<RampJob>& job);
  void schedule(TimePoint due, std::function<void()> task);
  void poll_every_5ms(std::function<bool()> should_stop, std::function<void()> then);

  SoundManagerOptions options_;
  std::shared_ptr<const Clock> clock_;
  Scheduler scheduler_;
  DecisionLog decision_log_;
  std::atomic<bool> flush_pending_{false};
  // End notifications that threw on the mixing thread, and how many of them are logged.
  std::shared_ptr<std::atomic<std::uint64_t>> failed_end_notifications_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::atomic<std::uint64_t> reported_end_failures_{0};

  // ---- everything below is guarded by lock_ ----
  mutable std::recursive_mutex lock_;
  bool closed_ = false;
  SoundCacher sound_cacher_;
  double music_volume_ = INITIAL_MUSIC_VOLUME;
  double sound_volume_ = INITIAL_SOUND_VOLUME;
  double ambience_volume_ = INITIAL_AMBIENCE_VOLUME;
  std::string menuclick_sound_ = "menuclick.ogg";
  std::string menuenter_sound_ = "menuenter.ogg";
  std::filesystem::path sounds_folder_;
  OrderedTable<SourcePtr> sources_;
  std::unordered_map<std::string, std::string> targets_;
  OrderedTable<std::uint64_t> generations_;
  std::unordered_map<std::string, double> bus_gains_;
  std::unordered_map<std::string, std::uint64_t> bus_fade_tokens_;
  std::unordered_map<std::string, std::map<std::string, double>> ducking_;
  std::uint64_t created_sequence_ = 0;
};

}  // namespace corvanta::audio::detail
