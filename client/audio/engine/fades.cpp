// The engine's fades of a sound's envelope and ramps of a bus's gain: steps on the
// scheduler, each under the engine's lock, given up once a newer fade or ramp (its token)
// or a newer sound on the handle (its generation) came.
#include "client/audio/engine/engine.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::audio::detail {
namespace {

long long fade_steps(long long duration) { return std::clamp<long long>(duration / 25, 1, 100); }

// When step `step` of `steps` falls in a job of `duration` ms that started at `started`:
// reckoned from the start, so late steps never push the later ones back.
TimePoint step_due(TimePoint started, long long duration, long long step, long long steps) {
  return started + std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(
                       static_cast<double>(duration) * static_cast<double>(step) / static_cast<double>(steps)));
}

}  // namespace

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

template <class Job>
void Engine::start_steps(const std::shared_ptr<Job>& job, void (Engine::*step)(const std::shared_ptr<Job>&)) {
  job->started = clock_->now();
  if (job->duration == 0) {
    (this->*step)(job);
  } else {
    std::weak_ptr<Engine> weak = weak_from_this();
    schedule(job->started, [weak, job, step] {
      if (auto self = weak.lock()) (self.get()->*step)(job);
    });
  }
}

void Engine::_set_bus_gain(const std::string& bus, double gain, long long fade_ms) {
  auto job = std::make_shared<RampJob>();
  job->bus = bus;
  job->target = std::clamp(gain, 0.0, 1.0);
  job->duration = bounded_fade(fade_ms);
  job->steps = fade_steps(job->duration);
  {
    std::lock_guard lock(lock_);
    job->start = mix_.bus_gain(bus);
    job->token = mix_.next_bus_token(bus);
    Json line = Json::object();
    line["event"] = "bus_gain";
    line["bus"] = bus;
    line["volume"] = job->target;
    line["fade_ms"] = job->duration;
    note_line(std::move(line));
  }
  start_steps(job, &Engine::run_ramp_step);
}

void Engine::run_ramp_step(const std::shared_ptr<RampJob>& job) {
  while (job->step <= job->steps) {
    {
      std::lock_guard lock(lock_);
      if (closed_ || mix_.bus_token(job->bus) != job->token) return;
      const double fraction = static_cast<double>(job->step) / static_cast<double>(job->steps);
      mix_.set_bus_gain(job->bus, job->start + (job->target - job->start) * fraction);
      _apply_mix();
    }
    ++job->step;
    if (job->duration == 0) continue;
    if (job->step > job->steps) return;
    const auto due = step_due(job->started, job->duration, job->step, job->steps);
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
  std::shared_ptr<Stream> outro;         // stop_with_outro: the outro's stream, made beforehand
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
  start_steps(job, &Engine::run_fade_step);
}

void Engine::run_fade_step(const std::shared_ptr<FadeJob>& job) {
  const SourcePtr source = job->source.lock();
  if (!source) return;
  auto still_current = [&] {
    return !closed_ && source->handle == job->handle && registry_.generation(job->handle) == job->generation &&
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
      volume = mix_.effective_volume(*source);
      stream = source->stream;
      waiting = waiting_stream(*source);
    }
    write_volume(stream, job->handle, volume, true);
    write_volume(waiting, job->handle, volume, false);
    ++job->step;
    if (job->duration != 0) {
      // The next step (or, after the last, the end action) one step time later.
      const auto due = step_due(job->started, job->duration, job->step, job->steps);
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

}  // namespace corvanta::audio::detail
