// The engine's effects: one-shot and looping sounds of kind "sfx", with the limits on
// how many play at once (per asset and in all) and the eviction that makes room.
#include "client/audio/engine/engine.hpp"

#include <algorithm>

namespace corvanta::audio::detail {

// ---------------------------------------------------------------- effects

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
    if (limit != 0 && registry_.count(same_asset) >= static_cast<std::size_t>(limit)) {
      const SourcePtr victim = registry_.pick_victim(same_asset);
      if (victim->priority > priority) return refuse("max_instances");
      stop_now(victim, "evicted");
    }
    auto any_effect = [](const AudioSource& s) { return s.kind == SoundKind::sfx; };
    if (registry_.count(any_effect) >= static_cast<std::size_t>(MAX_ACTIVE_EFFECTS)) {
      const SourcePtr victim = registry_.pick_victim(any_effect);
      if (victim->priority > priority) return refuse("max_active_effects");
      stop_now(victim, "evicted");
    }
    if (registry_.contains(handle)) _retire_handle(handle, std::clamp<long long>(options.fade_out_ms, 0, MAX_FADE_MS));
    const std::uint64_t generation = registry_.next_generation(handle);
    const double start_volume = fade_in != 0 ? 0.0 : base_volume * mix_.master_gain(SoundKind::sfx);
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
    source->created_order = registry_.next_created_order();
    source->envelope = fade_in != 0 ? 0.0 : 1.0;
    registry_.put_newest(handle, source);
    if (!source->ducking.empty()) mix_.set_ducking(handle, source->ducking);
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

}  // namespace corvanta::audio::detail
