#include "client/audio/engine/engine.hpp"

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
constexpr std::size_t MAX_NAME_LENGTH = 256;

std::filesystem::path default_sounds_folder() {
  std::error_code ec;
  auto folder = program_folder();
  if (folder.empty()) folder = std::filesystem::current_path(ec);
  if (std::filesystem::is_directory(folder / "_internal", ec)) return folder / "_internal" / "sounds";
  return folder / "sounds";
}

// True when `inside` lies strictly below `folder`, compared part by part.
bool strictly_inside(const std::filesystem::path& folder, const std::filesystem::path& inside) {
  auto f = folder.begin();
  auto i = inside.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (i == inside.end() || *f != *i) return false;
  }
  return i != inside.end() && !i->empty();
}

// Characters of UTF-8 text: every byte that does not continue a character.
std::size_t character_count(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

long long bounded_fade(long long ms) { return std::clamp<long long>(ms, 0, MAX_FADE_MS); }

long long fade_steps(long long duration) { return std::clamp<long long>(duration / 25, 1, 100); }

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
    for (auto& [handle, source] : sources_) {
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
    sources_ = {};
    targets_.clear();
    ducking_.clear();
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

double Engine::now_seconds() const {
  return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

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
  line["volume"] = volume ? *volume : _effective_volume(source);
  note_line(std::move(line));
}

void Engine::write_volume(const std::shared_ptr<Stream>& stream, const std::string& handle, double volume,
                          bool probe) {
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
    const SourcePtr* found = sources_.find(handle);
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

std::optional<std::string> Engine::_asset_path(const std::string& name) const {
  std::string text = values::trim(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.empty() || character_count(text) > MAX_NAME_LENGTH || text.front() == '/') return std::nullopt;
  if (text.find_first_of(std::string(":?#\0", 4)) != std::string::npos) return std::nullopt;
  std::filesystem::path joined = sounds_folder_;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    joined /= part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(joined, ec);
  if (ec || !strictly_inside(sounds_folder_, resolved)) return std::nullopt;
  // What weakly_canonical could not resolve it kept as written; a link left there (one
  // that dangles now) could still lead outside once its target appears.
  std::filesystem::path prefix = sounds_folder_;
  auto part = resolved.begin();
  for (auto f = sounds_folder_.begin(); f != sounds_folder_.end(); ++f) ++part;
  for (; part != resolved.end(); ++part) {
    prefix /= *part;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, ec))) return std::nullopt;
  }
  return path_to_utf8(resolved);
}

bool Engine::_valid_id(const Json& value) {
  const std::string text = values::text(value);
  if (text.empty() || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
  });
}

const char* kind_name(SoundKind kind) {
  switch (kind) {
    case SoundKind::music:
      return "music";
    case SoundKind::ambience:
      return "ambience";
    case SoundKind::sfx:
      break;
  }
  return "sfx";
}

std::optional<SoundKind> kind_from_name(const std::string& name) {
  for (const SoundKind kind : {SoundKind::sfx, SoundKind::music, SoundKind::ambience}) {
    if (name == kind_name(kind)) return kind;
  }
  return std::nullopt;
}

const char* outro_mode_name(OutroMode mode) { return mode == OutroMode::boundary ? "boundary" : "immediate"; }

std::string target_key(SoundKind kind, const LayerTarget& target) {
  auto part = [](const std::string& text, const char* fallback) { return text.empty() ? std::string(fallback) : text; };
  return std::string(kind_name(kind)) + ":" + part(target.scope, "global") + ":" + target.context + ":" +
         part(target.layer, "main");
}

// ---------------------------------------------------------------- streams

std::shared_ptr<Stream> Engine::_create_stream(const std::string& asset, double volume, double pan, double pitch,
                                               bool looping, bool start) {
  const auto path = _asset_path(asset);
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

// ---------------------------------------------------------------- generations

std::uint64_t Engine::_next_generation(const std::string& handle) {
  std::lock_guard lock(lock_);
  const std::uint64_t* current = generations_.find(handle);
  const std::uint64_t next = (current ? *current : 0) + 1;
  generations_.put_newest(handle, next);
  // The handle just raised is about to be given to a sound (or to a retired one), so
  // it is never the entry that goes, even when every other entry belongs to a live
  // source: without its number its fades and its install would give up at once.
  while (generations_.size() > MAX_GENERATION_ENTRIES) {
    const std::size_t before = generations_.size();
    generations_.erase_oldest_where(
        [this, &handle](const std::string& key) { return key != handle && !sources_.contains(key); });
    if (generations_.size() == before) break;
  }
  return next;
}

std::uint64_t Engine::_generation(const std::string& handle) const {
  std::lock_guard lock(lock_);
  const std::uint64_t* current = generations_.find(handle);
  return current ? *current : 0;
}

// ---------------------------------------------------------------- the mix

double Engine::_master_gain(SoundKind kind) const {
  switch (kind) {
    case SoundKind::music:
      return music_volume_;
    case SoundKind::ambience:
      return ambience_volume_;
    case SoundKind::sfx:
      break;
  }
  return sound_volume_;
}

double Engine::_duck_gain(const std::string& bus) const {
  double gain = 1.0;
  for (const auto& [handle, buses] : ducking_) {
    if (auto it = buses.find(bus); it != buses.end()) gain = std::min(gain, it->second);
  }
  return gain;
}

double Engine::_base_mix_volume(const AudioSource& source) const {
  auto it = bus_gains_.find(source.bus);
  const double bus_gain = it == bus_gains_.end() ? 1.0 : it->second;
  return source.base_volume * _master_gain(source.kind) * bus_gain * _duck_gain(source.bus);
}

double Engine::_effective_volume(const AudioSource& source) const {
  return _base_mix_volume(source) * source.envelope;
}

void Engine::_apply_mix() {
  std::lock_guard lock(lock_);
  for (const auto& [handle, source] : sources_) {
    if (source->paused) continue;
    const double volume = _effective_volume(*source);
    write_volume(source->stream, handle, volume, false);
    write_volume(waiting_stream(*source), handle, volume, false);
  }
}

void Engine::set_master_volume(SoundKind kind, double volume) {
  std::lock_guard lock(lock_);
  if (kind == SoundKind::music) {
    music_volume_ = bounded_finite(volume, 0.0, 1.0, INITIAL_MUSIC_VOLUME);
  } else if (kind == SoundKind::ambience) {
    ambience_volume_ = bounded_finite(volume, 0.0, 1.0, INITIAL_AMBIENCE_VOLUME);
  } else {
    sound_volume_ = bounded_finite(volume, 0.0, 1.0, INITIAL_SOUND_VOLUME);
  }
  _apply_mix();
}

// ---------------------------------------------------------------- bus ramps

struct Engine::RampJob {
  std::string bus;
  std::uint64_t token = 0;
  double start = 1.0;
  double target = 1.0;
  long long steps = 1;
  long long duration = 0;
  TimePoint started;
  long long step = 0;
};

void Engine::_set_bus_gain(const std::string& bus, double gain, long long fade_ms) {
  auto job = std::make_shared<RampJob>();
  job->bus = bus;
  job->target = std::clamp(gain, 0.0, 1.0);
  job->duration = bounded_fade(fade_ms);
  job->steps = fade_steps(job->duration);
  {
    std::lock_guard lock(lock_);
    auto it = bus_gains_.find(bus);
    job->start = it == bus_gains_.end() ? 1.0 : it->second;
    job->token = ++bus_fade_tokens_[bus];
    Json line = Json::object();
    line["event"] = "bus_gain";
    line["bus"] = bus;
    line["volume"] = job->target;
    line["fade_ms"] = job->duration;
    note_line(std::move(line));
  }
  job->started = clock_->now();
  if (job->duration == 0) {
    run_ramp_step(job);
  } else {
    std::weak_ptr<Engine> weak = weak_from_this();
    schedule(job->started, [weak, job] {
      if (auto self = weak.lock()) self->run_ramp_step(job);
    });
  }
}

void Engine::run_ramp_step(const std::shared_ptr<RampJob>& job) {
  while (job->step <= job->steps) {
    {
      std::lock_guard lock(lock_);
      if (closed_ || bus_fade_tokens_[job->bus] != job->token) return;
      const double fraction = static_cast<double>(job->step) / static_cast<double>(job->steps);
      bus_gains_[job->bus] = job->start + (job->target - job->start) * fraction;
      _apply_mix();
    }
    ++job->step;
    if (job->duration == 0) continue;
    if (job->step > job->steps) return;
    const auto due = job->started + std::chrono::duration_cast<Duration>(
                                        std::chrono::duration<double, std::milli>(
                                            static_cast<double>(job->duration) * static_cast<double>(job->step) /
                                            static_cast<double>(job->steps)));
    std::weak_ptr<Engine> weak = weak_from_this();
    schedule(due, [weak, job] {
      if (auto self = weak.lock()) self->run_ramp_step(job);
    });
    return;
  }
}

// ---------------------------------------------------------------- fades

struct Engine::FadeJob {
  std::weak_ptr<AudioSource> source;
  std::string handle;
  std::uint64_t generation = 0;
  std::uint64_t token = 0;
  FadeDirection direction = FadeDirection::in;
  FadeEnd end = FadeEnd::none;
  std::optional<double> start_envelope;  // fade-in from here instead of silence
  std::shared_ptr<Stream> outro;          // stop_with_outro: the outro's stream, made beforehand
  double start = 0.0;
  long long steps = 1;
  long long duration = 0;
  TimePoint started;
  long long step = 0;
};

void Engine::_fade(const SourcePtr& source, long long duration, FadeDirection direction, FadeEnd end,
                   std::optional<double> start_envelope, std::shared_ptr<Stream> outro) {
  if (!source) return;
  auto job = std::make_shared<FadeJob>();
  job->source = source;
  job->outro = std::move(outro);
  job->direction = direction;
  job->end = end;
  job->start_envelope = start_envelope;
  job->duration = bounded_fade(duration);
  job->steps = fade_steps(job->duration);
  {
    std::lock_guard lock(lock_);
    job->handle = source->handle;
    job->generation = source->generation;
    job->token = ++source->fade_token;
    if (direction == FadeDirection::in) {
      job->start = start_envelope ? std::clamp(*start_envelope, 0.0, 1.0) : 0.0;
    } else {
      job->start = source->envelope;
    }
  }
  job->started = clock_->now();
  if (job->duration == 0) {
    run_fade_step(job);
  } else {
    std::weak_ptr<Engine> weak = weak_from_this();
    schedule(job->started, [weak, job] {
      if (auto self = weak.lock()) self->run_fade_step(job);
    });
  }
}

void Engine::run_fade_step(const std::shared_ptr<FadeJob>& job) {
  const SourcePtr source = job->source.lock();
  if (!source) return;
  auto still_current = [&] {
    return !closed_ && source->handle == job->handle && _generation(job->handle) == job->generation &&
           source->fade_token == job->token;
  };
  while (job->step <= job->steps) {
    std::shared_ptr<Stream> stream;
    std::shared_ptr<Stream> waiting;
    double volume = 0.0;
    {
      std::lock_guard lock(lock_);
      if (!still_current()) return;
      const double fraction = static_cast<double>(job->step) / static_cast<double>(job->steps);
      if (job->direction == FadeDirection::in) {
        source->envelope = job->start + (1.0 - job->start) * fraction;
      } else {
        source->envelope = job->start * (1.0 - fraction);
      }
      volume = _effective_volume(*source);
      stream = source->stream;
      waiting = waiting_stream(*source);
    }
    write_volume(stream, job->handle, volume, true);
    write_volume(waiting, job->handle, volume, false);
    ++job->step;
    if (job->duration != 0) {
      // The next step (or, after the last, the end action) one step time later.
      const auto due = job->started + std::chrono::duration_cast<Duration>(
                                          std::chrono::duration<double, std::milli>(
                                              static_cast<double>(job->duration) *
                                              static_cast<double>(job->step) / static_cast<double>(job->steps)));
      std::weak_ptr<Engine> weak = weak_from_this();
      schedule(due, [weak, job] {
        if (auto self = weak.lock()) self->run_fade_step(job);
      });
      return;
    }
  }
  // After the last step's wait: the end action.
  std::string outro;
  SoundKind kind = SoundKind::sfx;
  std::string bus;
  double base_volume = 1.0;
  int priority = 0;
  {
    // The stop and the release happen in one hold of the lock: a resume that came
    // in between would start the stopped stream again, and the release would then
    // leave it playing with no record to stop it.
    std::lock_guard lock(lock_);
    if (!still_current() || job->end == FadeEnd::none) return;
    const std::shared_ptr<Stream> stream = source->stream;
    if (job->end == FadeEnd::pause) {
      source->paused = true;
      if (stream && stream->pause()) {
        source->stream_paused = true;
        note("paused", *source);
        return;
      }
      source->paused = false;
    } else {
      if (job->end == FadeEnd::stop_with_outro) outro = source->outro;
      kind = source->kind;
      bus = source->bus;
      base_volume = source->base_volume;
      priority = source->priority;
    }
    if (stream) stream->stop();
    _release_source(job->handle, job->generation);
  }
  // The outro was read and decoded when the stop came; none was made, none plays: the
  // scheduler never decodes.
  if (outro.empty() || !job->outro) return;
  LayerRequest layer;
  layer.kind = kind;
  layer.asset = outro;
  layer.handle = "outro:" + new_hex();
  layer.bus = bus;
  layer.target.layer = layer.handle;
  layer.loop = false;
  layer.volume = std::nearbyint(base_volume * 100.0) / 100.0;  // in whole percent, as a packet gives it
  layer.priority = priority;
  play_layer(layer, std::move(job->outro));
}

// ---------------------------------------------------------------- release, watch, retire

void Engine::_release_source(const std::string& handle, std::optional<std::uint64_t> generation) {
  std::vector<std::shared_ptr<Stream>> queued;
  {
    std::lock_guard lock(lock_);
    SourcePtr* found = sources_.find(handle);
    if (!found) return;
    const SourcePtr source = *found;
    if (generation && source->generation != *generation) return;
    sources_.erase(handle);
    ducking_.erase(handle);
    if (auto it = targets_.find(source->target); it != targets_.end() && it->second == handle) targets_.erase(it);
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
      const SourcePtr* found = sources_.find(watched->handle);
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
    SourcePtr* found = sources_.find(handle);
    if (!found) return;
    source = *found;
    cancel_handover(*source);
    adopt_fired_handover(*source);
    sources_.erase(handle);
    ducking_.erase(handle);
    _next_generation(handle);
    if (auto it = targets_.find(source->target); it != targets_.end() && it->second == handle) targets_.erase(it);
    const std::string retired = "retired:" + new_hex();
    source->handle = retired;
    source->generation = _next_generation(retired);
    source->target.clear();
    sources_.put_newest(retired, source);
    note("retired", *source);
    _fade(source, fade_ms, FadeDirection::out, FadeEnd::stop);
  }
}

void Engine::_retire_target(const std::string& target, long long fade_ms) {
  std::string handle;
  {
    std::lock_guard lock(lock_);
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    handle = it->second;
  }
  _retire_handle(handle, fade_ms);
}

// ---------------------------------------------------------------- effects

std::size_t Engine::count_sources(const std::function<bool(const AudioSource&)>& counts) const {
  std::size_t n = 0;
  for (const auto& [handle, source] : sources_) n += counts(*source) ? 1 : 0;
  return n;
}

SourcePtr Engine::pick_victim(const std::function<bool(const AudioSource&)>& counts) const {
  SourcePtr victim;
  for (const auto& [handle, source] : sources_) {
    if (!counts(*source)) continue;
    if (!victim || source->priority < victim->priority ||
        (source->priority == victim->priority &&
         (source->created_at < victim->created_at ||
          (source->created_at == victim->created_at && source->created_order < victim->created_order)))) {
      victim = source;
    }
  }
  return victim;
}

void Engine::stop_now(const SourcePtr& victim, const char* why) {
  {
    std::lock_guard lock(lock_);
    note(why, *victim);
  }
  stop_handle(victim->handle, StopRequest{});
}

std::shared_ptr<Stream> Engine::play(const std::string& asset, double volume, double pan, double pitch,
                                     const PlayOptions& options) {
  const double base_volume = bounded_finite(volume, 0.0, 1.0, 1.0);
  const std::string handle = options.handle.empty() ? "oneshot:" + new_hex() : options.handle;
  const int priority = std::clamp(options.priority, -100, 100);
  const long long fade_in = std::clamp<long long>(options.fade_in_ms, 0, MAX_FADE_MS);
  // Read and decoded before the lock, started once it is recorded.
  std::shared_ptr<Stream> stream = _create_stream(asset, 0.0, bounded_finite(pan, -1.0, 1.0, 0.0),
                                                  bounded_finite(pitch, 0.25, 4.0, 1.0), options.looping, false);
  SourcePtr source;
  {
    std::lock_guard lock(lock_);
    if (closed_) {
      if (stream) stream->stop();
      sound_cacher_.unpin(stream);
      return nullptr;
    }
    auto refuse = [&](const char* why) {
      if (stream) {
        stream->stop();
        sound_cacher_.unpin(stream);
      }
      Json line = Json::object();
      line["event"] = "refused";
      line["handle"] = handle;
      line["asset"] = asset;
      line["kind"] = "sfx";
      line["bus"] = options.bus.empty() ? "sfx" : options.bus;
      line["volume"] = base_volume;
      line["reason"] = why;
      note_line(std::move(line));
      return nullptr;
    };
    const long long limit = std::clamp(options.max_instances, 0, MAX_ACTIVE_EFFECTS);
    auto same_asset = [&asset](const AudioSource& s) { return s.kind == SoundKind::sfx && s.asset == asset; };
    if (limit != 0 && count_sources(same_asset) >= static_cast<std::size_t>(limit)) {
      const SourcePtr victim = pick_victim(same_asset);
      if (victim->priority > priority) return refuse("max_instances");
      stop_now(victim, "evicted");
    }
    auto any_effect = [](const AudioSource& s) { return s.kind == SoundKind::sfx; };
    if (count_sources(any_effect) >= static_cast<std::size_t>(MAX_ACTIVE_EFFECTS)) {
      const SourcePtr victim = pick_victim(any_effect);
      if (victim->priority > priority) return refuse("max_active_effects");
      stop_now(victim, "evicted");
    }
    if (sources_.contains(handle)) _retire_handle(handle, std::clamp<long long>(options.fade_out_ms, 0, MAX_FADE_MS));
    const std::uint64_t generation = _next_generation(handle);
    const double start_volume = fade_in != 0 ? 0.0 : base_volume * sound_volume_;
    if (!stream) return refuse("unplayable");
    write_volume(stream, handle, start_volume, false);
    source = std::make_shared<AudioSource>();
    source->handle = handle;
    source->stream = stream;
    source->kind = SoundKind::sfx;
    source->bus = options.bus.empty() ? "sfx" : options.bus;
    source->asset = asset;
    source->base_volume = base_volume;
    source->priority = priority;
    for (const auto& [bus, gain] : options.ducking) source->ducking[bus] = bounded_finite(gain, 0.0, 1.0, 1.0);
    source->generation = generation;
    source->created_at = now_seconds();
    source->created_order = ++created_sequence_;
    source->envelope = fade_in != 0 ? 0.0 : 1.0;
    sources_.put_newest(handle, source);
    if (!source->ducking.empty()) ducking_[handle] = source->ducking;
    _apply_mix();
    stream->play();
    note("play", *source);
    // Still under the lock: the fade must start under this sound's handle and
    // generation. Started after it, a play of the same handle on another thread
    // could retire this sound first, and the fade-in would then cancel the retired
    // sound's fade-out and keep it playing.
    if (fade_in != 0) _fade(source, fade_in, FadeDirection::in, FadeEnd::none);
    _watch(source);
  }
  return source->stream;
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
    SourcePtr* found = sources_.find(handle);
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
      try_outro = play_outro && source->seamless && !source->outro.empty() && source->stream &&
                  source->stream->looping();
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
    for (const auto& [handle, source] : sources_) handles.push_back(handle);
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
      const SourcePtr* found = sources_.find(handle);
      if (!found) continue;
      ambience = (*found)->kind == SoundKind::ambience;
    }
    stop_handle(handle, {.fade_ms = fade_ms, .play_outro = play_outros && ambience, .outro_mode = outro_mode});
  }
}

bool Engine::has_managed_audio(SoundKind kind, const std::string& handle, const std::string& asset) const {
  std::lock_guard lock(lock_);
  const SourcePtr* found = sources_.find(handle);
  if (!found) return false;
  return (*found)->kind == kind && (asset.empty() || (*found)->asset == asset);
}

// ---------------------------------------------------------------- settings and state for the owner

double Engine::master_volume(SoundKind kind) const {
  std::lock_guard lock(lock_);
  return _master_gain(kind);
}

std::string Engine::handle_at_target(SoundKind kind, const LayerTarget& target) const {
  std::lock_guard lock(lock_);
  auto it = targets_.find(target_key(kind, target));
  return it == targets_.end() ? std::string() : it->second;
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
  return sources_.size();
}

std::size_t Engine::generation_entries() const {
  std::lock_guard lock(lock_);
  return generations_.size();
}

std::vector<std::string> Engine::handles() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> result;
  for (const auto& [handle, source] : sources_) result.push_back(handle);
  return result;
}

double Engine::bus_gain(const std::string& bus) const {
  std::lock_guard lock(lock_);
  auto it = bus_gains_.find(bus);
  return it == bus_gains_.end() ? 1.0 : it->second;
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
