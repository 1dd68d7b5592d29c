#include "client/ui/client_option_rules.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::options {
namespace {

const Json& option_at(const Json& options, std::string_view group, std::string_view name) {
  return values::member(values::member(options, group), name);
}

bool flag_at(const Json& options, std::string_view group, std::string_view name, bool fallback) {
  return values::flag(values::member(options, group), name, fallback);
}

long long whole_in(const Json& value, long long lo, long long hi, long long fallback) {
  return std::clamp(values::whole(value).value_or(fallback), lo, hi);
}

bool is_empty_choice(const Json& value) {
  if (value.is_string()) return value.get<std::string>().empty();
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0.0;
  return false;
}

}  // namespace

long long sound_percent(const Json& value) { return values::bounded_whole(value, VOLUME_FLOOR, 100, SOUND_DEFAULT); }

long long voice_percent(const Json& value) { return values::bounded_whole(value, VOLUME_FLOOR, 100, VOICE_DEFAULT); }

long long level_percent(const Json& value, long long fallback) {
  return std::llround(values::bounded(value, 0.0, 100.0, static_cast<double>(fallback)));
}

std::optional<AudioLevels> levels_from_options(const Json& client_options) {
  const Json& audio = values::member(client_options, "audio");
  if (!audio.is_object()) return std::nullopt;
  AudioLevels levels;
  levels.music = values::bounded(values::member(audio, "music_volume"), 0.0, 100.0, MUSIC_DEFAULT) / 100.0;
  levels.ambience = values::bounded(values::member(audio, "ambience_volume"), 0.0, 100.0, AMBIENCE_DEFAULT) / 100.0;
  levels.sound = static_cast<double>(sound_percent(values::member(audio, "sound_volume"))) / 100.0;
  levels.voice = static_cast<double>(voice_percent(values::member(audio, "voice_volume"))) / 100.0;
  return levels;
}

VolumeStep step_volume(double current, double delta) {
  if (!std::isfinite(current)) current = 0.0;
  VolumeStep step;
  step.volume = std::clamp(current + delta, 0.0, 1.0);
  step.percent = std::llround(step.volume * 100.0);
  return step;
}

std::optional<PreferenceChange> preference_change(const Json& packet) {
  const Json& key = values::member(packet, "key");
  const Json& value = values::member(packet, "value");
  if (!key.is_string() || key.get<std::string>().empty() || value.is_null()) return std::nullopt;
  PreferenceChange change;
  change.path = key.get<std::string>();
  change.value = value;
  if (change.path == "audio/music_volume") {
    change.target = VolumeTarget::music;
    change.volume = values::bounded(value, 0.0, 100.0, MUSIC_DEFAULT) / 100.0;
  } else if (change.path == "audio/ambience_volume") {
    change.target = VolumeTarget::ambience;
    change.volume = values::bounded(value, 0.0, 100.0, AMBIENCE_DEFAULT) / 100.0;
  } else if (change.path == "audio/sound_volume") {
    long long percent = sound_percent(value);
    change.rewritten = percent;
    change.target = VolumeTarget::sound;
    change.volume = static_cast<double>(percent) / 100.0;
  } else if (change.path == "audio/voice_volume") {
    long long percent = voice_percent(value);
    change.rewritten = percent;
    change.target = VolumeTarget::voice;
    change.volume = static_cast<double>(percent) / 100.0;
  } else if (change.path == "audio/input_device_id") {
    change.clear_input_device_name = is_empty_choice(value);
  }
  return change;
}

bool echo_cancellation_from_options(const Json& client_options) {
  return flag_at(client_options, "audio", "voice_echo_cancellation", true);
}

DialogValues dialog_values(const Json& options) {
  DialogValues shown;
  shown.music = whole_in(option_at(options, "audio", "music_volume"), 0, 100, MUSIC_DEFAULT);
  shown.sound = whole_in(option_at(options, "audio", "sound_volume"), 0, 100, SOUND_DEFAULT);
  shown.ambience = whole_in(option_at(options, "audio", "ambience_volume"), 0, 100, AMBIENCE_DEFAULT);
  shown.voice = whole_in(option_at(options, "audio", "voice_volume"), VOLUME_FLOOR, 100, VOICE_DEFAULT);
  shown.voice_echo_cancellation = echo_cancellation_from_options(options);
  shown.mute_global_chat = flag_at(options, "social", "mute_global_chat", false);
  shown.mute_table_chat = flag_at(options, "social", "mute_table_chat", false);
  shown.invert_multiline_enter = flag_at(options, "interface", "invert_multiline_enter_behavior", false);
  shown.play_typing_sounds = flag_at(options, "interface", "play_typing_sounds", true);
  return shown;
}

std::vector<std::pair<std::string, Json>> saved_values(const DialogValues& shown) {
  return {
      {"audio/music_volume", std::clamp(shown.music, 0LL, 100LL)},
      {"audio/sound_volume", std::clamp(shown.sound, VOLUME_FLOOR, 100LL)},
      {"audio/ambience_volume", std::clamp(shown.ambience, 0LL, 100LL)},
      {"audio/voice_volume", std::clamp(shown.voice, VOLUME_FLOOR, 100LL)},
      {"audio/voice_echo_cancellation", shown.voice_echo_cancellation},
      {"social/mute_global_chat", shown.mute_global_chat},
      {"social/mute_table_chat", shown.mute_table_chat},
      {"interface/invert_multiline_enter_behavior", shown.invert_multiline_enter},
      {"interface/play_typing_sounds", shown.play_typing_sounds},
  };
}

long long typed_percent(std::string_view typed, long long lo, long long hi, long long current) {
  std::optional<long long> number = values::whole(Json(std::string(typed)));
  return number ? std::clamp(*number, lo, hi) : current;
}

}  // namespace corvanta::options
