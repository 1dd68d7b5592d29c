#pragma once
// The audio engine's inside, behind SoundManager (a thin owner of one Engine). Its jobs
// live in their own units:
//   source_registry  the sounds by handle, layer targets, generations, eviction's choice
//   mix_levels       master volumes, bus gains, ducking: what a sound's volume is made of
//   handover         a stream that starts lock-free at the sample another one ends
//   layer_request    the engine's own request types; audio_packet turns the packet into them
//   asset_path       where a named sound lies inside the sounds folder, or its refusal
//   decision_log     one JSON line per decision, for tools and tests
// and the Engine's methods by job: engine.cpp (records, streams, release, stop), effects.cpp
// (effects and their limits), fades.cpp (fades and bus ramps), layers.cpp (layers and
// intros), outros.cpp (outros and their hand-overs), audio_packet.cpp (the packet).
//
// Threads: every member below the lock line is read and changed only under `lock_`
// (re-entrant: operations call one another while holding it). Delayed work (fade and
// ramp steps, watchers, polling fallbacks) runs on the scheduler and holds only weak
// references, so it gives up once the engine or the record is gone. End notifications
// run on the mixer's mixing thread and never take the lock: a Handover starts the
// waiting stream there, and the records follow on the scheduler. Sounds are read and
// decoded before the lock is taken, never while it is held, and never on the scheduler.

#include "client/audio/engine/audio_source.hpp"
#include "client/audio/engine/clock.hpp"
#include "client/audio/engine/decision_log.hpp"
#include "client/audio/engine/layer_request.hpp"
#include "client/audio/engine/mix_levels.hpp"
#include "client/audio/engine/sound_cacher.hpp"
#include "client/audio/engine/sound_manager.hpp"
#include "client/audio/engine/source_registry.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::audio::detail {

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
  std::shared_ptr<Stream> _create_stream(const std::string& asset, double volume, double pan, double pitch,
                                         bool looping, bool start);
  std::uint64_t _on_stream_end(const std::shared_ptr<Stream>& stream, std::function<void()> callback);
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
  // Starts a fade's or ramp's steps: the first at once when it has no duration, else
  // on the scheduler from now.
  template <class Job>
  void start_steps(const std::shared_ptr<Job>& job, void (Engine::*step)(const std::shared_ptr<Job>&));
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
  std::string menuclick_sound_ = "menuclick.ogg";
  std::string menuenter_sound_ = "menuenter.ogg";
  std::filesystem::path sounds_folder_;
  SourceRegistry registry_;
  MixLevels mix_;
};

}  // namespace corvanta::audio::detail
