#include "client/audio/engine/mix_levels.hpp"

namespace corvanta::audio::detail {

double MixLevels::master_gain(SoundKind kind) const {
  switch (kind) {
    case SoundKind::music:
      return music_volume_;
    case SoundKind::ambience:
      return ambience_volume_;
    case SoundKind::sfx:
      break;
  }
  return sound_volume_;
}

void MixLevels::set_master_volume(SoundKind kind, double volume) {
  if (kind == SoundKind::music) {
    music_volume_ = bounded_finite(volume, 0.0, 1.0, INITIAL_MUSIC_VOLUME);
  } else if (kind == SoundKind::ambience) {
    ambience_volume_ = bounded_finite(volume, 0.0, 1.0, INITIAL_AMBIENCE_VOLUME);
  } else {
    sound_volume_ = bounded_finite(volume, 0.0, 1.0, INITIAL_SOUND_VOLUME);
  }
}

double MixLevels::bus_gain(const std::string& bus) const {
  auto it = bus_gains_.find(bus);
  return it == bus_gains_.end() ? 1.0 : it->second;
}

std::optional<std::map<std::string, double>> MixLevels::take_ducking(const std::string& handle) {
  auto it = ducking_.find(handle);
  if (it == ducking_.end()) return std::nullopt;
  std::map<std::string, double> gains = it->second;
  ducking_.erase(it);
  return gains;
}

double MixLevels::duck_gain(const std::string& bus) const {
  double gain = 1.0;
  for (const auto& [handle, buses] : ducking_) {
    if (auto it = buses.find(bus); it != buses.end()) gain = std::min(gain, it->second);
  }
  return gain;
}

double MixLevels::base_mix_volume(const AudioSource& source) const {
  return source.base_volume * master_gain(source.kind) * bus_gain(source.bus) * duck_gain(source.bus);
}

}  // namespace corvanta::audio::detail
