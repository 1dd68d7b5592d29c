#include "client/audio/engine/audio_packet.hpp"

#include "client/audio/engine/asset_path.hpp"
#include "client/audio/engine/engine.hpp"

namespace corvanta::audio::detail {
namespace {

constexpr std::size_t MAX_DUCKING_ENTRIES = 32;

// A handle, bus, context or layer name: 1 to 128 of A-Z a-z 0-9 _ . : -
bool valid_id(const Json& value) {
  const std::string text = values::text(value);
  if (text.empty() || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
  });
}

}  // namespace

long long bounded_whole_number(const Json& value, long long lo, long long hi, long long fallback) {
  const double bounded =
      values::bounded(value, static_cast<double>(lo), static_cast<double>(hi), static_cast<double>(fallback));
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
  options.max_instances =
      static_cast<int>(bounded_whole_number(member(packet, "max_instances"), 0, MAX_ACTIVE_EFFECTS, 0));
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

// ---------------------------------------------------------------- the packet

bool Engine::handle_audio_command(const Json& packet) {
  using values::member;
  if (!packet.is_object()) return false;
  const auto version = values::whole(values::has(packet, "version") ? member(packet, "version") : Json(0));
  if (!version || *version != AUDIO_PROTOCOL_VERSION) return false;
  for (const char* key : {"handle", "bus", "context", "layer"}) {
    const Json& value = member(packet, key);
    if (!values::text(value).empty() && !valid_id(value)) return false;
  }
  const std::string scope = values::has(packet, "scope") ? values::text(member(packet, "scope")) : "global";
  if (scope != "global" && scope != "player" && scope != "context") return false;
  const std::string outro_mode_text = values::text(member(packet, "outro_mode"));
  if (!outro_mode_text.empty() && outro_mode_text != "boundary" && outro_mode_text != "immediate") return false;
  const OutroMode outro_mode = outro_mode_text == "boundary" ? OutroMode::boundary : OutroMode::immediate;
  const Json& ducking = member(packet, "ducking");
  if (!ducking.is_null()) {
    if (!ducking.is_object() || ducking.size() > MAX_DUCKING_ENTRIES) return false;
    for (const auto& [bus, percent] : ducking.items()) {
      if (!valid_id(Json(bus))) return false;
    }
  }
  const std::string command = values::text(member(packet, "command"));
  const std::optional<SoundKind> kind = kind_from_name(values::text(member(packet, "kind")));
  const std::string handle = values::text(member(packet, "handle"));
  if (values::flag(packet, "all_layers", false) &&
      (command != "stop" || kind != SoundKind::ambience || !handle.empty())) {
    return false;
  }
  if (values::flag(packet, "play_outros", false) && command != "stop_all") return false;

  if (command == "play") {
    const std::string asset = values::text(member(packet, "asset"));
    if (!asset_path(sounds_folder_, asset) || !kind) return false;
    if (*kind != SoundKind::sfx) {
      play_layer(layer_request(packet, *kind));
      return true;
    }
    const EffectRequest effect = effect_request(packet);
    play(effect.asset, effect.volume, effect.pan, effect.pitch, effect.options);
    return true;
  }
  if (command == "stop" || command == "pause" || command == "resume") {
    if (!kind) return false;
    if (command != "stop" && (kind != SoundKind::music || handle.empty())) return false;
    if (command == "stop" && kind != SoundKind::ambience && handle.empty()) return false;
    const bool play_outro = values::flag(packet, "play_outro", true);
    const long long fade_out = fade_ms_from(member(packet, "fade_out_ms"));
    if (command == "stop" && values::flag(packet, "all_layers", false)) {
      std::vector<std::string> layers;
      {
        std::lock_guard lock(lock_);
        for (const auto& [name, source] : registry_) {
          if (source->kind == SoundKind::ambience) layers.push_back(name);
        }
      }
      for (const auto& name : layers) {
        stop_handle(name, {.fade_ms = fade_out, .play_outro = play_outro, .outro_mode = outro_mode});
      }
      return true;
    }
    std::string target_handle = handle;
    if (target_handle.empty() && kind == SoundKind::ambience) {
      target_handle = handle_at_target(*kind, packet_target(packet));
    }
    if (target_handle.empty()) return true;
    if (command == "resume") {
      resume_music(fade_ms_from(member(packet, "fade_in_ms")), target_handle);
      return true;
    }
    const bool ambience_outro = command == "stop" && kind == SoundKind::ambience && play_outro;
    stop_handle(
        target_handle,
        {.fade_ms = fade_out, .pause = command == "pause", .play_outro = ambience_outro, .outro_mode = outro_mode});
    return true;
  }
  if (command == "set_bus") {
    const std::string bus = values::text(member(packet, "bus"));
    if (bus.empty()) return false;
    _set_bus_gain(bus, values::bounded(member(packet, "volume"), 0.0, 100.0, 100.0) / 100.0,
                  fade_ms_from(member(packet, "fade_in_ms")));
    return true;
  }
  if (command == "stop_all") {
    stop_all(fade_ms_from(member(packet, "fade_out_ms")), values::flag(packet, "play_outros", false), outro_mode);
    return true;
  }
  return false;
}

}  // namespace corvanta::audio::detail
