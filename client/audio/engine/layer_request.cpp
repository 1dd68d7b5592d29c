#include "client/audio/engine/layer_request.hpp"

namespace corvanta::audio::detail {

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
}  // namespace corvanta::audio::detail
