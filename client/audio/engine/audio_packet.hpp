#pragma once
// The server's `audio` packet read into the engine's own types, once, where it comes
// in: the packet speaks in percent and in JSON values that may be numbers, texts
// holding numbers or anything else; the engine takes plain bounded numbers.
// Thread: stateless; callable from any thread.

#include "client/audio/engine/engine.hpp"
#include "client/audio/engine/sound_manager.hpp"

#include <map>
#include <string>

namespace corvanta::audio::detail {

// A number (or a text holding one, such as "250.5") bounded to lo..hi and then cut to
// a whole number; `fallback` when it is not a number.
long long bounded_whole_number(const Json& value, long long lo, long long hi, long long fallback);

// A fade or ramp time in milliseconds: 0..MAX_FADE_MS, whole; 0 when it is not a number.
long long fade_ms_from(const Json& value);

// An effect a "play" packet of kind "sfx" asks for.
struct EffectRequest {
  std::string asset;
  double volume = 1.0;  // 0..1
  double pan = 0.0;     // -1..1
  double pitch = 1.0;   // 0.25..4
  PlayOptions options;
};

// "volume" 0..100 (100 when not a number), "pan" -100..100 (0), "pitch" 25..400 (100),
// all in percent; "fade_in_ms", "fade_out_ms" 0..60000, "priority" -100..100 and
// "max_instances" 0..64, bounded and then cut to whole numbers (0 when not a number);
// "loop" a truth value; "bus" "sfx" when empty; "ducking" as ducking_from_percent.
// The packet's checks (version, names, kinds) are the caller's.
EffectRequest effect_request(const Json& packet);

// The layer a packet names: its "scope", "context" and "layer" as texts (empty when
// missing; the target's key puts in the defaults).
LayerTarget packet_target(const Json& packet);

// A layer a "play" packet of kind "music" or "ambience" asks for: "volume" 0..100 in
// percent (100 when not a number), "priority", "fade_in_ms", "fade_out_ms" as for an
// effect; "loop", "seamless" and "play_intro" truth values, true when missing (the
// intro is left out when "play_intro" is false); "bus" empty for the kind's own.
LayerRequest layer_request(const Json& packet, SoundKind kind);

// A packet's "ducking" object (bus -> percent 0..100, 100 when not a number) as gains
// 0..1; empty when it is not an object.
std::map<std::string, double> ducking_from_percent(const Json& ducking);

}  // namespace corvanta::audio::detail
