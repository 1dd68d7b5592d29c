#pragma once
// One sound the engine manages: its stream, what it was asked with, its envelope and
// the streams waiting to follow it.
// Threads: every field is read and changed under the engine's lock, except the
// Handover's own state (see handover.hpp).

#include "client/audio/engine/handover.hpp"
#include "client/audio/engine/sound_manager.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::audio::detail {

struct EndCallback {
  std::shared_ptr<Stream> stream;
  std::uint64_t id = 0;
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
  double created_at = 0.0;          // seconds of the engine's clock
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

}  // namespace corvanta::audio::detail
