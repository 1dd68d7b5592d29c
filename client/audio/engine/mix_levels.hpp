#pragma once
// The levels every sound's volume is made of: the three master volumes, the gain of each
// named bus (with the token that lets only the newest ramp of a bus go on) and the
// ducking each sound asks of other buses while it lives.
//
// Threads: none of its own and no lock: the engine's lock guards every call.

#include "client/audio/engine/audio_source.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvanta::audio::detail {

// The master volumes the engine starts with, and what a volume that is not a number sets.
inline constexpr double INITIAL_MUSIC_VOLUME = 0.2;
inline constexpr double INITIAL_SOUND_VOLUME = 1.0;
inline constexpr double INITIAL_AMBIENCE_VOLUME = 0.3;

// `value` bounded to lo..hi; `fallback` when it is not finite.
inline double bounded_finite(double value, double lo, double hi, double fallback) {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

class MixLevels {
 public:
  double master_gain(SoundKind kind) const;
  // `volume` bounded to 0..1; the kind's initial volume when it is not finite.
  void set_master_volume(SoundKind kind, double volume);

  // 1 for a bus never set.
  double bus_gain(const std::string& bus) const;
  void set_bus_gain(const std::string& bus, double gain) { bus_gains_[bus] = gain; }
  // A new ramp of `bus` begins: the token that the older ones no longer match.
  std::uint64_t next_bus_token(const std::string& bus) { return ++bus_fade_tokens_[bus]; }
  std::uint64_t bus_token(const std::string& bus) { return bus_fade_tokens_[bus]; }

  void set_ducking(const std::string& handle, const std::map<std::string, double>& gains) { ducking_[handle] = gains; }
  void erase_ducking(const std::string& handle) { ducking_.erase(handle); }
  // What `handle` asked, taken away from it; nothing when it asked none.
  std::optional<std::map<std::string, double>> take_ducking(const std::string& handle);
  void clear_ducking() { ducking_.clear(); }
  // The lowest gain any sound asks of `bus`; 1 when none does.
  double duck_gain(const std::string& bus) const;

  // The source's volume before its envelope: base × master × bus × ducking.
  double base_mix_volume(const AudioSource& source) const;
  double effective_volume(const AudioSource& source) const { return base_mix_volume(source) * source.envelope; }

 private:
  double music_volume_ = INITIAL_MUSIC_VOLUME;
  double sound_volume_ = INITIAL_SOUND_VOLUME;
  double ambience_volume_ = INITIAL_AMBIENCE_VOLUME;
  std::unordered_map<std::string, double> bus_gains_;
  std::unordered_map<std::string, std::uint64_t> bus_fade_tokens_;
  std::unordered_map<std::string, std::map<std::string, double>> ducking_;
};

}  // namespace corvanta::audio::detail
