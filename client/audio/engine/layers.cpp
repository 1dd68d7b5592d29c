// The engine's layers: layer targets, intros that hand over to their loop without a
// gap, pause and resume.
#include "client/audio/engine/audio_packet.hpp"
#include "client/audio/engine/engine.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::audio::detail {
namespace {

using namespace std::chrono_literals;

constexpr auto POLL_INTERVAL = 5ms;

}  // namespace

// ---------------------------------------------------------------- layers

SourcePtr Engine::play_layer(const LayerRequest& request, std::shared_ptr<Stream> prepared_stream) {
  LayerPlan plan;
  plan.kind = request.kind;
  plan.asset = request.asset;
  plan.handle = request.handle.empty() ? std::string(kind_name(request.kind)) + ":" + new_hex() : request.handle;
  plan.target = target_key(request.kind, request.target);
  plan.fade_in_ms = std::clamp<long long>(request.fade_in_ms, 0, MAX_FADE_MS);
  const long long fade_out = std::clamp<long long>(request.fade_out_ms, 0, MAX_FADE_MS);
  plan.priority = std::clamp(request.priority, -100, 100);
  plan.bus = request.bus.empty() ? kind_name(request.kind) : request.bus;
  plan.outro = request.outro;
  plan.ducking = request.ducking;
  {
    std::lock_guard lock(lock_);
    if (closed_) return nullptr;
    auto is_layer = [](const AudioSource& s) { return s.kind != SoundKind::sfx; };
    if (!registry_.has_target(plan.target) &&
        registry_.count(is_layer) >= static_cast<std::size_t>(MAX_ACTIVE_LAYERS)) {
      const SourcePtr victim = registry_.pick_victim(is_layer);
      if (victim->priority > plan.priority) {
        Json line = Json::object();
        line["event"] = "refused";
        line["handle"] = plan.handle;
        line["asset"] = plan.asset;
        line["kind"] = kind_name(plan.kind);
        line["bus"] = plan.bus;
        line["volume"] = 0.0;
        line["reason"] = "max_active_layers";
        note_line(std::move(line));
        return nullptr;
      }
      stop_now(victim, "evicted");
    }
    _retire_target(plan.target, fade_out);
    if (registry_.contains(plan.handle)) _retire_handle(plan.handle, fade_out);
    plan.generation = registry_.next_generation(plan.handle);
  }
  plan.base_volume = bounded_finite(request.volume, 0.0, 1.0, 1.0);
  const std::string& intro = request.intro;
  plan.loop = request.loop;
  plan.seamless = request.seamless;

  if (intro.empty()) {
    InstallOptions options;
    options.prepared = std::move(prepared_stream);
    if (options.prepared) {
      sound_cacher_.pin(options.prepared);
      options.prepared->set_loop(plan.loop);
    }
    return _install(plan, plan.asset, plan.loop, options);
  }

  // The loop is made now, while the intro plays nothing yet: at the intro's end it only
  // has to start.
  double loop_volume = 0.0;
  {
    std::lock_guard lock(lock_);
    loop_volume = plan.fade_in_ms > 0 ? 0.0 : plan.base_volume * mix_.master_gain(plan.kind);
  }
  std::shared_ptr<Stream> prepared = _create_stream(plan.asset, loop_volume, 0.0, 1.0, plan.loop, false);
  const TimePoint intro_started = clock_->now();
  InstallOptions intro_options;
  intro_options.outro_override = "";
  intro_options.watch = false;
  const SourcePtr intro_source = _install(plan, intro, false, intro_options);
  if (!intro_source) {
    stop_and_unpin(prepared);
    return _install(plan, plan.asset, plan.loop, {});
  }
  auto once = std::make_shared<Once>();
  auto handover = prepared ? std::make_shared<Handover>(prepared, true) : nullptr;
  std::weak_ptr<Engine> weak_engine = weak_from_this();
  std::weak_ptr<AudioSource> weak_intro = intro_source;
  auto records = prepare_deferred([weak_engine, weak_intro, plan, intro_started] {
    if (auto engine = weak_engine.lock()) engine->_continue_after_intro(weak_intro, plan, intro_started);
  });
  // Runs on the mixing thread at the intro's last sample (or wherever its end is seen
  // first): starts the loop there, lock-free, and leaves the records to the scheduler.
  auto continuation = [once, handover, records] {
    if (!once->claim()) return;
    if (handover) handover->fire();
    records->hand_over();
  };
  std::shared_ptr<Stream> intro_stream;
  {
    std::lock_guard lock(lock_);
    const SourcePtr* found = registry_.find(plan.handle);
    if (!found || *found != intro_source) {
      // Stopped or replaced the moment it was installed: its release has already
      // happened, so the prepared loop is ours to drop.
      if (prepared) {
        prepared->stop();
        sound_cacher_.unpin(prepared);
      }
      return intro_source;
    }
    if (prepared) intro_source->queued_streams.push_back(prepared);
    intro_source->handover = handover;
    intro_stream = intro_source->stream;
    const std::uint64_t id = _on_stream_end(intro_stream, continuation);
    if (id != 0) {
      intro_source->backend_callbacks.push_back({intro_stream, id});
      // An intro shorter than the time it took to get here has ended already and
      // its notification may never come.
      if (!intro_stream->is_playing()) continuation();
      return intro_source;
    }
  }
  // No end notification: watch the intro every 5 ms instead.
  const std::string handle = plan.handle;
  const std::uint64_t generation = plan.generation;
  poll_every_5ms(
      [this, weak_intro, intro_stream, handle, generation] {
        const SourcePtr source = weak_intro.lock();
        if (!source) return true;
        std::lock_guard lock(lock_);
        return !intro_stream->is_playing() || registry_.generation(handle) != generation || source->stopping;
      },
      continuation);
  return intro_source;
}

void Engine::poll_every_5ms(std::function<bool()> should_stop, std::function<void()> then) {
  auto poll = std::make_shared<std::function<void()>>();
  std::weak_ptr<Engine> weak_engine = weak_from_this();
  *poll = [weak_engine, should_stop = std::move(should_stop), then = std::move(then),
           poll_weak = std::weak_ptr<std::function<void()>>(poll)] {
    auto self = weak_engine.lock();
    if (!self) return;
    if (should_stop()) {
      then();
      return;
    }
    if (auto again = poll_weak.lock()) {
      self->schedule(self->clock_->now() + POLL_INTERVAL, [again] { (*again)(); });
    }
  };
  schedule(clock_->now() + POLL_INTERVAL, [poll] { (*poll)(); });
}

SourcePtr Engine::_install(const LayerPlan& plan, const std::string& asset, bool loop, InstallOptions options) {
  double envelope = 1.0;
  if (options.start_envelope) {
    envelope = *options.start_envelope;
  } else if (plan.fade_in_ms > 0) {
    envelope = 0.0;
  }
  std::shared_ptr<Stream> stream = options.prepared;
  if (!stream && !options.may_decode) return nullptr;
  if (!stream) {
    double volume = 0.0;
    {
      std::lock_guard lock(lock_);
      volume = plan.base_volume * mix_.master_gain(plan.kind) * envelope;
    }
    stream = _create_stream(asset, volume, 0.0, 1.0, loop, true);
  }
  if (!stream) return nullptr;
  auto source = std::make_shared<AudioSource>();
  source->handle = plan.handle;
  source->stream = stream;
  source->kind = plan.kind;
  source->bus = plan.bus;
  source->asset = asset;
  source->base_volume = plan.base_volume;
  source->priority = plan.priority;
  source->target = plan.target;
  source->outro = options.outro_override ? *options.outro_override : plan.outro;
  source->generation = plan.generation;
  source->envelope = envelope;
  source->seamless = plan.seamless;
  source->ducking = plan.ducking;
  {
    std::lock_guard lock(lock_);
    if (closed_ || registry_.generation(plan.handle) != plan.generation) {
      stream->stop();
      sound_cacher_.unpin(stream);
      return nullptr;
    }
    source->created_at = now_seconds();
    source->created_order = registry_.next_created_order();
    registry_.put_newest(plan.handle, source);
    registry_.fill_target(plan.target, plan.handle);
    if (!source->ducking.empty()) mix_.set_ducking(plan.handle, source->ducking);
    _apply_mix();
    note("play", *source);
    // A prepared stream starts here, still under the lock, so that no stop can slip in
    // between and leave it playing without its record.
    if (options.prepared && !stream->play()) {
      stream->stop();
      _release_source(plan.handle, plan.generation);
      return nullptr;
    }
    // The fade-in starts in the same hold of the lock, under this layer's handle and
    // generation; started later, it could land on the layer after a newer play had
    // retired it, and cancel the retired layer's fade-out.
    const long long fade_time = options.remaining_fade_ms ? *options.remaining_fade_ms : plan.fade_in_ms;
    if (fade_time > 0 && envelope < 1.0) {
      _fade(source, fade_time, FadeDirection::in, FadeEnd::none, options.start_envelope);
    } else if (options.start_envelope && envelope < 1.0 && plan.fade_in_ms > 0) {
      // The fade-in's time ran out with the intro before its last step was heard:
      // the loop comes in at full envelope rather than staying short of it for good.
      source->envelope = 1.0;
      _apply_mix();
    }
    if (options.watch) _watch(source);
  }
  return source;
}

void Engine::_continue_after_intro(const std::weak_ptr<AudioSource>& weak, const LayerPlan& plan,
                                   TimePoint intro_started) {
  report_failed_end_notifications();
  std::lock_guard lock(lock_);
  const SourcePtr intro = weak.lock();
  if (!intro || closed_) return;
  const SourcePtr* found = registry_.find(plan.handle);
  if (registry_.generation(plan.handle) != plan.generation || !found || *found != intro || intro->stopping) {
    // Stopped, retired or replaced as the intro ended: a loop that started all the same
    // goes on under the intro's record, whose fade or release covers it.
    adopt_fired_handover(*intro);
    return;
  }
  ++intro->fade_token;
  const double envelope = intro->envelope;
  registry_.erase(plan.handle);
  std::shared_ptr<Stream> prepared;
  if (!intro->queued_streams.empty()) {
    prepared = intro->queued_streams.front();
    intro->queued_streams.erase(intro->queued_streams.begin());
  }
  // Without an end notification nothing started it yet: it starts now.
  if (intro->handover) intro->handover->fire();
  intro->handover.reset();
  clear_callbacks(*intro, false);  // the notification that runs us was one-shot
  sound_cacher_.unpin(intro->stream);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() - intro_started).count();
  InstallOptions options;
  options.prepared = prepared;
  options.start_envelope = envelope;
  options.remaining_fade_ms = std::max<long long>(0, plan.fade_in_ms - elapsed);
  // The scheduler runs this: a loop that could not be made when the layer started is
  // not read or decoded here.
  options.may_decode = false;
  if (_install(plan, plan.asset, plan.loop, options)) return;
  // No loop to follow the intro: the target and the ducking that were kept for it
  // go too, or the layer's buses would stay ducked with nothing playing.
  if (registry_.contains(plan.handle)) return;
  mix_.erase_ducking(plan.handle);
  registry_.vacate_target(plan.target, plan.handle);
  _apply_mix();
}

// ---------------------------------------------------------------- resume

void Engine::resume_music(long long fade_ms, const std::string& handle) {
  SourcePtr source;
  {
    std::lock_guard lock(lock_);
    SourcePtr* found = registry_.find(handle);
    if (!found || !(*found)->paused) return;
    source = *found;
    if (!source->stream || !source->stream->play()) return;
    source->paused = false;
    source->stream_paused = false;
    write_volume(source->stream, handle, mix_.effective_volume(*source), false);
    note("resumed", *source);
    _fade(source, fade_ms, FadeDirection::in, FadeEnd::none);  // under this handle, before any retire
  }
}

}  // namespace corvanta::audio::detail
