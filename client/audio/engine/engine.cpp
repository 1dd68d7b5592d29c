#include "client/audio/engine/engine.hpp"

#include "client/audio/engine/asset_path.hpp"
#include "client/audio/engine/failure.hpp"

#include "client/core/program_folder.hpp"
#include "client/core/utf8_path.hpp"
#include "client/core/uuid.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::audio::detail {
namespace {

using namespace std::chrono_literals;

constexpr auto WATCH_INTERVAL = 50ms;

std::filesystem::path default_sounds_folder() { return program_data_folder() / "sounds"; }

}  // namespace

// ---------------------------------------------------------------- construction

Engine::Engine(SoundManagerOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : std::make_shared<SteadyClock>()),
      scheduler_(clock_),
      decision_log_(options_.decision_log),
      sound_cacher_(options_.output) {
  std::error_code ec;
  const auto folder = options_.sounds_folder ? *options_.sounds_folder : default_sounds_folder();
  sounds_folder_ = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) sounds_folder_ = folder.lexically_normal();
}

Engine::~Engine() { shutdown(); }

void Engine::shutdown() {
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    closed_ = true;
    for (auto& [handle, source] : registry_) {
      cancel_handover(*source);
      clear_callbacks(*source, true);
      streams.push_back(source->stream);
      for (auto& queued : source->queued_streams) streams.push_back(queued);
      source->queued_streams.clear();
    }
    for (auto& stream : streams) {
      if (!stream) continue;
      stream->stop();
      sound_cacher_.unpin(stream);
    }
    registry_.clear_sources();
    mix_.clear_ducking();
  }
  scheduler_.stop();
  report_failed_end_notifications();
  decision_log_.flush();
}

// ---------------------------------------------------------------- small helpers

std::string Engine::new_hex() const {
  std::string hex = new_uuid4();
  std::erase(hex, '-');
  return hex;
}

double Engine::now_seconds() const { return std::chrono::duration<double>(clock_->now().time_since_epoch()).count(); }

void Engine::schedule(TimePoint due, std::function<void()> task) { scheduler_.schedule(due, std::move(task)); }

void Engine::note_line(Json line) {
  if (!decision_log_.enabled()) return;
  decision_log_.record(line);
  if (!flush_pending_.exchange(true)) {
    std::weak_ptr<Engine> weak = weak_from_this();
    schedule(clock_->now(), [weak] {
      if (auto self = weak.lock()) {
        self->flush_pending_ = false;
        self->decision_log_.flush();
      }
    });
  }
}

void Engine::note(const char* event, const AudioSource& source, std::optional<double> volume) {
  if (!decision_log_.enabled()) return;
  Json line = Json::object();
  line["event"] = event;
  line["handle"] = source.handle;
  line["asset"] = source.asset;
  line["kind"] = kind_name(source.kind);
  line["bus"] = source.bus;
  line["volume"] = volume ? *volume : mix_.effective_volume(source);
  note_line(std::move(line));
}

void Engine::write_volume(const std::shared_ptr<Stream>& stream, const std::string& handle, double volume, bool probe) {
  if (!stream) return;
  if (!std::isfinite(volume)) volume = 0.0;
  const auto value = static_cast<float>(std::clamp(volume, 0.0, 1.0));
  stream->set_volume(value);
  if (probe && options_.fade_write_probe) {
    logged_on_failure("the fade write probe", [&] { options_.fade_write_probe(handle, value); });
  }
}

void Engine::stop_and_unpin(const std::shared_ptr<Stream>& stream) {
  if (!stream) return;
  stream->stop();
  std::lock_guard lock(lock_);
  sound_cacher_.unpin(stream);
}

std::shared_ptr<Stream> Engine::waiting_stream(const AudioSource& source) {
  return source.handover && source.handover->armed() ? source.handover->next() : nullptr;
}

void Engine::cancel_handover(AudioSource& source) {
  if (source.handover) source.handover->cancel();
}

void Engine::adopt_fired_handover(AudioSource& source) {
  std::lock_guard lock(lock_);
  if (!source.handover || !source.handover->fired()) return;
  const std::shared_ptr<Stream> started = source.handover->next();
  source.handover.reset();
  auto queued = std::find(source.queued_streams.begin(), source.queued_streams.end(), started);
  if (queued == source.queued_streams.end()) return;
  source.queued_streams.erase(queued);
  const std::shared_ptr<Stream> ended = source.stream;
  source.stream = started;
  clear_callbacks(source, true);
  if (ended) {
    ended->stop();
    sound_cacher_.unpin(ended);
  }
}

std::shared_ptr<Stream> Engine::prepare_outro(const std::string& handle, SourcePtr& for_source) {
  std::string asset;
  {
    std::lock_guard lock(lock_);
    const SourcePtr* found = registry_.find(handle);
    if (!found || (*found)->outro.empty()) return nullptr;
    for_source = *found;
    asset = (*found)->outro;
  }
  return _create_stream(asset, 0.0, 0.0, 1.0, false, false);
}

std::shared_ptr<Scheduler::Prepared> Engine::prepare_deferred(std::function<void()> task) const {
  return scheduler_.prepare(std::move(task));
}

void Engine::clear_callbacks(AudioSource& source, bool remove) {
  if (remove) {
    for (auto& callback : source.backend_callbacks) {
      if (callback.stream && callback.id != 0) callback.stream->remove_end(callback.id);
    }
  }
  source.backend_callbacks.clear();
}

// ---------------------------------------------------------------- names and ids

// ---------------------------------------------------------------- streams

std::shared_ptr<Stream> Engine::_create_stream(const std::string& asset, double volume, double pan, double pitch,
                                               bool looping, bool start) {
  const auto path = asset_path(sounds_folder_, asset);
  if (!path) return nullptr;
  {
    std::lock_guard lock(lock_);
    if (closed_) return nullptr;
  }
  const auto v = static_cast<float>(std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0));
  std::shared_ptr<Stream> stream;
  // Whatever goes wrong in making one sound, that sound does not play and the rest go on.
  logged_on_failure("making the sound " + asset, [&] {
    // The cache reads and decodes outside the engine's lock (it has its own).
    stream = start ? sound_cacher_.play(*path, static_cast<float>(pan), v, static_cast<float>(pitch), looping, true)
                   : sound_cacher_.create(*path, static_cast<float>(pan), v, static_cast<float>(pitch), looping, true);
    if (stream) sound_cacher_.pin(stream);
  });
  return stream;
}

std::uint64_t Engine::_on_stream_end(const std::shared_ptr<Stream>& stream, std::function<void()> callback) {
  if (!stream || stream->channel() == 0 || !options_.end_notifications) return 0;
  std::uint64_t id = 0;
  // Without a notification the caller falls back to polling.
  logged_on_failure("registering an audio end notification", [&] {
    // Runs on the mixing thread, which never logs: a failure is only counted there and
    // reported from the scheduler (report_failed_end_notifications).
    id = stream->on_end([callback = std::move(callback), failures = failed_end_notifications_]() noexcept {
      try {
        callback();
      } catch (...) {
        failures->fetch_add(1, std::memory_order_relaxed);
      }
    });
  });
  return id;
}

void Engine::report_failed_end_notifications() {
  const std::uint64_t failed = failed_end_notifications_->load(std::memory_order_relaxed);
  const std::uint64_t reported = reported_end_failures_.exchange(failed, std::memory_order_relaxed);
  if (failed == reported) return;
  log::print_error("an audio end notification", std::to_string(failed - reported) + " failed on the mixing thread");
}

// ---------------------------------------------------------------- the mix

void Engine::_apply_mix() {
  std::lock_guard lock(lock_);
  for (const auto& [handle, source] : registry_) {
    if (source->paused) continue;
    const double volume = mix_.effective_volume(*source);
    write_volume(source->stream, handle, volume, false);
    write_volume(waiting_stream(*source), handle, volume, false);
  }
}

void Engine::set_master_volume(SoundKind kind, double volume) {
  std::lock_guard lock(lock_);
  mix_.set_master_volume(kind, volume);
  _apply_mix();
}

// ---------------------------------------------------------------- release, watch, retire

void Engine::_release_source(const std::string& handle, std::optional<std::uint64_t> generation) {
  std::vector<std::shared_ptr<Stream>> queued;
  {
    std::lock_guard lock(lock_);
    SourcePtr* found = registry_.find(handle);
    if (!found) return;
    const SourcePtr source = *found;
    if (generation && source->generation != *generation) return;
    registry_.erase(handle);
    mix_.erase_ducking(handle);
    registry_.vacate_target(source->target, handle);
    cancel_handover(*source);
    queued.swap(source->queued_streams);
    clear_callbacks(*source, true);
    sound_cacher_.unpin(source->stream);
    _apply_mix();
    note("released", *source);
  }
  for (auto& stream : queued) stop_and_unpin(stream);
}

void Engine::_watch(const SourcePtr& source) {
  if (!source) return;
  {
    std::lock_guard lock(lock_);
    if (!source->stream || source->stream->looping()) return;
  }
  std::weak_ptr<Engine> weak_engine = weak_from_this();
  std::weak_ptr<AudioSource> weak_source = source;
  auto check = std::make_shared<std::function<void()>>();
  *check = [this, weak_engine, weak_source, check_weak = std::weak_ptr<std::function<void()>>(check)] {
    auto self = weak_engine.lock();
    const SourcePtr watched = weak_source.lock();
    if (!self || !watched) return;
    std::shared_ptr<Stream> stream;
    bool paused = false;
    std::string handle;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(lock_);
      const SourcePtr* found = registry_.find(watched->handle);
      if (closed_ || !found || *found != watched) return;
      paused = watched->paused;
      stream = watched->stream;
      handle = watched->handle;
      generation = watched->generation;
    }
    if (paused || (stream && stream->is_playing())) {
      if (auto again = check_weak.lock()) {
        schedule(clock_->now() + WATCH_INTERVAL, [again] { (*again)(); });
      }
      return;
    }
    _release_source(handle, generation);
  };
  // The scheduled task owns the checker; the checker only refers to itself weakly.
  schedule(clock_->now() + WATCH_INTERVAL, [check] { (*check)(); });
}

void Engine::_retire_handle(const std::string& handle, long long fade_ms) {
  SourcePtr source;
  {
    std::lock_guard lock(lock_);
    SourcePtr* found = registry_.find(handle);
    if (!found) return;
    source = *found;
    cancel_handover(*source);
    adopt_fired_handover(*source);
    registry_.erase(handle);
    mix_.erase_ducking(handle);
    registry_.next_generation(handle);
    registry_.vacate_target(source->target, handle);
    const std::string retired = "retired:" + new_hex();
    source->handle = retired;
    source->generation = registry_.next_generation(retired);
    source->target.clear();
    registry_.put_newest(retired, source);
    note("retired", *source);
    _fade(source, fade_ms, FadeDirection::out, FadeEnd::stop);
  }
}

void Engine::_retire_target(const std::string& target, long long fade_ms) {
  std::string handle;
  {
    std::lock_guard lock(lock_);
    if (!registry_.has_target(target)) return;
    handle = registry_.handle_at(target);
  }
  _retire_handle(handle, fade_ms);
}

// ---------------------------------------------------------------- stopping

void Engine::stop_handle(const std::string& handle, const StopRequest& how) {
  const long long fade_ms = how.fade_ms;
  const bool pause = how.pause;
  const bool play_outro = how.play_outro;
  // The outro is read and decoded first, before the lock is taken.
  SourcePtr outro_for;
  std::shared_ptr<Stream> outro = play_outro && !pause ? prepare_outro(handle, outro_for) : nullptr;
  auto drop_outro = [this, &outro] {
    stop_and_unpin(outro);
    outro.reset();
  };
  // One hold of the lock from the look-up to the start of the fade or outro: a sound
  // that another thread replaces in between would otherwise get this stop's pause,
  // or a second outro transition.
  std::lock_guard lock(lock_);
  SourcePtr source;
  bool try_outro = false;
  {
    SourcePtr* found = registry_.find(handle);
    if (!found) {
      drop_outro();
      return;
    }
    source = *found;
    // Replaced while the outro was being made: that outro is not this sound's.
    if (outro && source != outro_for) drop_outro();
    if (pause) {
      // Pausing what is paused already changes nothing; pausing its stream again
      // would fail and release the sound that is waiting for its resume.
      if (source->stream_paused) return;
      source->paused = true;
    } else {
      source->stopping = true;
      if (source->handover && source->handover->stop_calls_off()) {
        cancel_handover(*source);
        adopt_fired_handover(*source);
      }
      try_outro =
          play_outro && source->seamless && !source->outro.empty() && source->stream && source->stream->looping();
    }
  }
  if (try_outro && outro) {
    const bool took_over = how.outro_mode == OutroMode::boundary ? _begin_boundary_outro(source, outro)
                                                                 : _begin_immediate_outro(source, outro);
    if (took_over) return;
    drop_outro();
  }
  if (outro) {
    // Held by the fade until its end; not tracked by the cache meanwhile.
    sound_cacher_.unpin(outro);
  }
  _fade(source, fade_ms, FadeDirection::out,
        pause ? FadeEnd::pause : (play_outro ? FadeEnd::stop_with_outro : FadeEnd::stop), std::nullopt,
        play_outro && !pause ? outro : nullptr);
}

void Engine::stop_all(long long fade_ms, bool play_outros, OutroMode outro_mode) {
  std::vector<std::string> handles;
  {
    std::lock_guard lock(lock_);
    for (const auto& [handle, source] : registry_) handles.push_back(handle);
    Json line = Json::object();
    line["event"] = "stop_all";
    line["fade_ms"] = bounded_fade(fade_ms);
    line["play_outros"] = play_outros;
    line["outro_mode"] = outro_mode_name(outro_mode);
    note_line(std::move(line));
  }
  for (const auto& handle : handles) {
    bool ambience = false;
    {
      std::lock_guard lock(lock_);
      const SourcePtr* found = registry_.find(handle);
      if (!found) continue;
      ambience = (*found)->kind == SoundKind::ambience;
    }
    stop_handle(handle, {.fade_ms = fade_ms, .play_outro = play_outros && ambience, .outro_mode = outro_mode});
  }
}

bool Engine::has_managed_audio(SoundKind kind, const std::string& handle, const std::string& asset) const {
  std::lock_guard lock(lock_);
  const SourcePtr* found = registry_.find(handle);
  if (!found) return false;
  return (*found)->kind == kind && (asset.empty() || (*found)->asset == asset);
}

// ---------------------------------------------------------------- settings and state for the owner

double Engine::master_volume(SoundKind kind) const {
  std::lock_guard lock(lock_);
  return mix_.master_gain(kind);
}

std::string Engine::handle_at_target(SoundKind kind, const LayerTarget& target) const {
  std::lock_guard lock(lock_);
  return registry_.handle_at(target_key(kind, target));
}

std::string Engine::menuclick_sound() const {
  std::lock_guard lock(lock_);
  return menuclick_sound_;
}

std::string Engine::menuenter_sound() const {
  std::lock_guard lock(lock_);
  return menuenter_sound_;
}

void Engine::set_menuclick_sound(const std::string& asset) {
  std::lock_guard lock(lock_);
  menuclick_sound_ = asset;
}

void Engine::set_menuenter_sound(const std::string& asset) {
  std::lock_guard lock(lock_);
  menuenter_sound_ = asset;
}

std::filesystem::path Engine::sounds_folder() const {
  std::lock_guard lock(lock_);
  return sounds_folder_;
}

std::size_t Engine::run_due() { return scheduler_.run_due(); }

std::size_t Engine::source_count() const {
  std::lock_guard lock(lock_);
  return registry_.size();
}

std::size_t Engine::generation_entries() const {
  std::lock_guard lock(lock_);
  return registry_.generation_entries();
}

std::vector<std::string> Engine::handles() const {
  std::lock_guard lock(lock_);
  return registry_.handles();
}

double Engine::bus_gain(const std::string& bus) const {
  std::lock_guard lock(lock_);
  return mix_.bus_gain(bus);
}

std::size_t Engine::cache_file_reads() const {
  std::lock_guard lock(lock_);
  return sound_cacher_.file_reads();
}

std::size_t Engine::cache_tracked_streams() {
  std::lock_guard lock(lock_);
  sound_cacher_.clean();
  return sound_cacher_.tracked_streams();
}

std::size_t Engine::cache_files() const {
  std::lock_guard lock(lock_);
  return sound_cacher_.cached_files();
}

}  // namespace corvanta::audio::detail
