#pragma once
// The rules of the player's own settings, apart from any window: how stored and
// received values become volumes, what a volume key does, what a setting sent by the
// server changes, and what the options dialog shows and writes.
//
// Volumes are whole percentages in the options and fractions 0..1 in the audio
// engine and for voice playback. The sound-effect and voice volumes are never below
// 10 %: a stored 0 would silence every interface cue and every voice.
// Thread: stateless; callable from any thread.

#include "client/core/values.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanta::options {

inline constexpr long long VOLUME_FLOOR = 10;  // sound effects and voice
inline constexpr long long SOUND_DEFAULT = 100;
inline constexpr long long VOICE_DEFAULT = 80;
inline constexpr long long MUSIC_DEFAULT = 20;
inline constexpr long long AMBIENCE_DEFAULT = 20;
inline constexpr double VOLUME_KEY_STEP = 0.1;

// The sound-effect volume as a whole percentage bounded to 10..100 (100 for a value
// that is not a whole number).
long long sound_percent(const Json& value);
// The voice volume, the same way (80 for a value that is not a whole number).
long long voice_percent(const Json& value);
// Music or ambience: a number bounded to 0..100, the default for anything else.
long long level_percent(const Json& value, long long fallback);

// The engine's and voice playback's volumes from the stored options, as fractions.
struct AudioLevels {
  double music = 0.2;
  double sound = 1.0;
  double ambience = 0.2;
  double voice = 0.8;
};
// Nothing when the options hold no `audio` map.
std::optional<AudioLevels> levels_from_options(const Json& client_options);
// Whether voice chat cancels the echo of the speakers in the microphone (on unless the
// player turned it off: with headphones it is not needed).
bool echo_cancellation_from_options(const Json& client_options);

// One press of a volume key: the engine's current master volume plus `delta`,
// bounded to 0..1, and the percentage that is spoken and stored.
struct VolumeStep {
  double volume = 0.0;
  long long percent = 0;
};
VolumeStep step_volume(double current, double delta);

// What a setting sent by the server does beyond being stored under its path.
enum class VolumeTarget { none, music, sound, ambience, voice };
struct PreferenceChange {
  std::string path;
  Json value;
  // Written again after the first write (a volume brought into its bounds).
  std::optional<Json> rewritten;
  VolumeTarget target = VolumeTarget::none;
  double volume = 0.0;
  // A cleared microphone choice also clears the microphone's remembered name.
  bool clear_input_device_name = false;
};
// Nothing when the packet's `key` is absent or empty, or its `value` absent or null
// (false, 0 and the empty text are values).
std::optional<PreferenceChange> preference_change(const Json& packet);

// The options dialog's controls, in the order in which they are saved.
struct DialogValues {
  long long music = MUSIC_DEFAULT;
  long long sound = SOUND_DEFAULT;
  long long ambience = AMBIENCE_DEFAULT;
  long long voice = VOICE_DEFAULT;
  bool voice_echo_cancellation = true;
  bool mute_global_chat = false;
  bool mute_table_chat = false;
  bool invert_multiline_enter = false;
  bool play_typing_sounds = true;
};
// What the dialog shows for the stored options: whole percentages in the spinners'
// ranges (0..100, voice 10..100), the flags with their defaults.
DialogValues dialog_values(const Json& client_options);
// The option paths and values a save writes, in writing order; sound and voice are
// bounded to 10..100.
std::vector<std::pair<std::string, Json>> saved_values(const DialogValues& shown);

// The value a spinner holds while the player types: the whole number in `typed`
// bounded to lo..hi, or `current` when the text holds none.
long long typed_percent(std::string_view typed, long long lo, long long hi, long long current);

}  // namespace corvanta::options
