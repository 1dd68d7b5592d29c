// The engine's outros: a looping layer that ends on its outro, at once (the outro
// starts over the loop's fade) or at the loop's boundary (a Handover starts it at the
// loop's last sample).
#include "client/audio/engine/engine.hpp"

#include <algorithm>

namespace corvanta::audio::detail {

// ---------------------------------------------------------------- outros

bool Engine::_begin_immediate_outro(const SourcePtr& source, std::shared_ptr<Stream> outro) {
  std::shared_ptr<Stream> loop;
  std::vector<std::shared_ptr<Stream>> queued;
  {
    std::lock_guard lock(lock_);
    const SourcePtr* found = registry_.find(source->handle);
    if (!outro || !found || *found != source) return false;
    const std::string asset = source->outro;
    write_volume(outro, source->handle, mix_.effective_volume(*source), false);
    // The outro starts before the loop stops: the mixer puts both in the same block,
    // the loop fading out under the outro's first milliseconds.
    if (!outro->play()) return false;
    _move_to_outro_handle(source);
    loop = source->stream;
    source->stream = outro;
    source->stream_paused = false;
    source->asset = asset;
    source->stopping = false;
    clear_callbacks(*source, true);
    queued.swap(source->queued_streams);
    note("play", *source);
  }
  stop_and_unpin(loop);
  for (auto& stream : queued) stop_and_unpin(stream);
  _watch(source);
  return true;
}

// Re-registers a layer whose outro begins under a fresh "outro:" handle, so that a new
// sound on the old handle or target never meets it: the old handle's generation is
// raised, and its target and ducking move along. The caller holds the lock.
std::string Engine::_move_to_outro_handle(const SourcePtr& source) {
  const std::string old_handle = source->handle;
  registry_.erase(old_handle);
  const std::optional<std::map<std::string, double>> ducking = mix_.take_ducking(old_handle);
  registry_.next_generation(old_handle);
  const std::string handle = "outro:" + new_hex();
  source->handle = handle;
  source->generation = registry_.next_generation(handle);
  source->outro.clear();
  registry_.put_newest(handle, source);
  registry_.move_target(source->target, old_handle, handle);
  if (ducking) mix_.set_ducking(handle, *ducking);
  return handle;
}

bool Engine::_begin_boundary_outro(const SourcePtr& source, std::shared_ptr<Stream> outro) {
  std::shared_ptr<Stream> loop;
  std::string handle;
  std::string asset;
  std::uint64_t generation = 0;
  std::shared_ptr<Handover> handover;
  {
    std::lock_guard lock(lock_);
    const SourcePtr* found = registry_.find(source->handle);
    if (!outro || !found || *found != source) return false;
    asset = source->outro;
    write_volume(outro, source->handle, mix_.effective_volume(*source), false);
    handle = _move_to_outro_handle(source);
    generation = source->generation;
    source->queued_streams.push_back(outro);
    handover = std::make_shared<Handover>(outro, false);
    source->handover = handover;
    loop = source->stream;
  }
  auto once = std::make_shared<Once>();
  std::weak_ptr<Engine> weak_engine = weak_from_this();
  std::weak_ptr<AudioSource> weak_source = source;
  auto records = prepare_deferred([weak_engine, weak_source, handle, outro, asset] {
    if (auto engine = weak_engine.lock()) engine->_boundary_takeover(weak_source, handle, outro, asset);
  });
  // Runs on the mixing thread at the loop's last sample: starts the outro there and
  // leaves the records to the scheduler.
  auto takeover = [once, handover, records] {
    if (!once->claim()) return;
    handover->fire();
    records->hand_over();
  };
  bool registered = false;
  {
    std::lock_guard lock(lock_);
    const std::uint64_t id = _on_stream_end(loop, takeover);
    if (id != 0) {
      source->backend_callbacks.push_back({loop, id});
      registered = true;
    }
  }
  if (!registered) {
    poll_every_5ms(
        [this, weak_source, loop, handle] {
          const SourcePtr watched = weak_source.lock();
          if (!watched) return true;
          std::lock_guard lock(lock_);
          const SourcePtr* found = registry_.find(handle);
          return !loop->is_playing() || !found || *found != watched;
        },
        takeover);
  }
  if (!loop->set_loop(false)) {
    _release_source(handle, generation);
    return false;
  }
  return true;
}

void Engine::_boundary_takeover(const std::weak_ptr<AudioSource>& weak, const std::string& handle,
                                const std::shared_ptr<Stream>& outro, const std::string& outro_asset) {
  report_failed_end_notifications();
  std::shared_ptr<Stream> loop;
  SourcePtr source;
  std::uint64_t generation = 0;
  bool started = false;
  {
    std::lock_guard lock(lock_);
    source = weak.lock();
    if (!source || closed_) return;
    const SourcePtr* found = registry_.find(handle);
    if (!found || *found != source) return;
    auto queued = std::find(source->queued_streams.begin(), source->queued_streams.end(), outro);
    if (queued == source->queued_streams.end()) return;
    source->queued_streams.erase(queued);
    if (source->handover && source->handover->next() == outro) source->handover.reset();
    loop = source->stream;
    source->stream = outro;
    source->stream_paused = false;
    source->asset = outro_asset;
    source->stopping = false;
    clear_callbacks(*source, false);
    generation = source->generation;
    write_volume(outro, handle, mix_.effective_volume(*source), false);
    started = outro->play();
  }
  stop_and_unpin(loop);
  if (!started) {
    _release_source(handle, generation);
    return;
  }
  _watch(source);
}

}  // namespace corvanta::audio::detail
