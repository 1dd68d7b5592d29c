#pragma once
// What is asked of the engine, in its own types: the kinds by name, a layer's target
// and request, a stop, and the plan a layer's stages share.
// Threads: plain values; the functions are stateless and callable from any thread.

#include "client/audio/engine/sound_manager.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace corvanta::audio::detail {

// "sfx", "music" or "ambience": the kind as the audio log and handles write it.
const char* kind_name(SoundKind kind);
// The kind a packet or caller names; nothing for any other text.
std::optional<SoundKind> kind_from_name(const std::string& name);

// Where a layer sits: one sound per target, a new one replaces the old.
struct LayerTarget {
  std::string scope;  // empty: "global"
  std::string context;
  std::string layer;  // empty: "main"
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
// A fade or ramp time bounded to 0..MAX_FADE_MS.
inline long long bounded_fade(long long ms) { return std::clamp<long long>(ms, 0, MAX_FADE_MS); }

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

}  // namespace corvanta::audio::detail
