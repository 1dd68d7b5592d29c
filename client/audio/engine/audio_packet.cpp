#include "client/audio/engine/audio_packet.hpp"

#include "client/audio/engine/engine.hpp"

namespace corvanta::audio::detail {

long long bounded_whole_number(const Json& value, long long lo, long long hi, long long fallback) {
  const double bounded = values::bounded(value, static_cast<double>(lo), static_cast<double>(hi),
                                         static_cast<double>(fallback));
  return static_cast<long long>(bounded);
}

long long fade_ms_from(const Json& value) { return bounded_whole_number(value, 0, MAX_FADE_MS, 0); }

EffectRequest effect_request(const Json& packet) {
  using values::member;
  EffectRequest effect;
  effect.asset = values::text(member(packet, "asset"));
  effect.volume = values::bounded(member(packet, "volume"), 0.0, 100.0, 100.0) / 100.0;
  effect.pan = values::bounded(member(packet, "pan"), -100.0, 100.0, 0.0) / 100.0;
  effect.pitch = values::bounded(member(packet, "pitch"), 25.0, 400.0, 100.0) / 100.0;
  PlayOptions& options = effect.options;
  options.looping = values::flag(packet, "loop", false);
  options.handle = values::text(member(packet, "handle"));
  const std::string bus = values::text(member(packet, "bus"));
  options.bus = bus.empty() ? "sfx" : bus;
  options.fade_in_ms = fade_ms_from(member(packet, "fade_in_ms"));
  options.fade_out_ms = fade_ms_from(member(packet, "fade_out_ms"));
  options.priority = static_cast<int>(bounded_whole_number(member(packet, "priority"), -100, 100, 0));
  options.max_instances = static_cast<int>(bounded_whole_number(member(packet, "max_instances"), 0, MAX_ACTIVE_EFFECTS, 0));
  options.ducking = ducking_from_percent(member(packet, "ducking"));
  return effect;
}

LayerTarget packet_target(const Json& packet) {
  auto part = [&packet](const char* key) { return values::text(values::member(packet, key)); };
  return LayerTarget{part("scope"), part("context"), part("layer")};
}

LayerRequest layer_request(const Json& packet, SoundKind kind) {
  using values::member;
  LayerRequest request;
  request.kind = kind;
  request.asset = values::text(member(packet, "asset"));
  if (values::flag(packet, "play_intro", true)) request.intro = values::text(member(packet, "intro"));
  request.outro = values::text(member(packet, "outro"));
  request.handle = values::text(member(packet, "handle"));
  request.bus = values::text(member(packet, "bus"));
  request.target = packet_target(packet);
  request.volume = values::bounded(member(packet, "volume"), 0.0, 100.0, 100.0) / 100.0;
  request.priority = static_cast<int>(bounded_whole_number(member(packet, "priority"), -100, 100, 0));
  request.fade_in_ms = fade_ms_from(member(packet, "fade_in_ms"));
  request.fade_out_ms = fade_ms_from(member(packet, "fade_out_ms"));
  request.loop = values::flag(packet, "loop", true);
  request.seamless = values::flag(packet, "seamless", true);
  request.ducking = ducking_from_percent(member(packet, "ducking"));
  return request;
}

std::map<std::string, double> ducking_from_percent(const Json& ducking) {
  std::map<std::string, double> gains;
  if (!ducking.is_object()) return gains;
  for (const auto& [bus, percent] : ducking.items()) {
    gains[bus] = values::bounded(percent, 0.0, 100.0, 100.0) / 100.0;
  }
  return gains;
}

}  // namespace corvanta::audio::detail
