// The player's settings as numbers: stored and received values becoming volumes, the
// volume keys' steps, a setting sent by the server, and what the options dialog shows
// and writes.
#include "client/ui/client_option_rules.hpp"

#include <gtest/gtest.h>

#include <optional>

using corvanta::Json;
namespace options = corvanta::options;

namespace {

// The values a player's file or a server may hold where a volume belongs.
struct VolumeCase {
  const char* json;
  long long sound;  // sound-effect percentage
  long long voice;  // voice percentage
};

TEST(OptionRules, SoundAndVoiceVolumesNeverFallBelowTen) {
  const VolumeCase cases[] = {
      {"0", 10, 10},     {"5", 10, 10},      {"9.9", 10, 10},    {"10", 10, 10},        {"55.7", 55, 55},
      {"100", 100, 100}, {"150", 100, 100},  {"\"57\"", 57, 57}, {"\"loud\"", 100, 80}, {"\"57.5\"", 100, 80},
      {"null", 100, 80}, {"false", 100, 80}, {"true", 100, 80},  {"-20", 10, 10},       {"[50]", 100, 80},
  };
  for (const auto& c : cases) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(options::sound_percent(value), c.sound) << c.json;
    EXPECT_EQ(options::voice_percent(value), c.voice) << c.json;
  }
}

struct LevelsCase {
  const char* options;
  std::optional<options::AudioLevels> expected;
};

TEST(OptionRules, LevelsAtStartComeFromTheAudioMap) {
  using L = options::AudioLevels;
  const LevelsCase cases[] = {
      {R"({})", std::nullopt},
      {R"({"audio": 5})", std::nullopt},
      {R"({"audio": {}})", L{0.2, 1.0, 0.2, 0.8}},
      {R"({"audio": {"sound_volume": 0, "voice_volume": 5}})", L{0.2, 0.1, 0.2, 0.1}},
      {R"({"audio": {"sound_volume": 9.9, "voice_volume": 55.7}})", L{0.2, 0.1, 0.2, 0.55}},
      {R"({"audio": {"music_volume": 150, "ambience_volume": 0}})", L{1.0, 1.0, 0.0, 0.8}},
      {R"({"audio": {"music_volume": "loud", "ambience_volume": null, "sound_volume": false}})", L{0.2, 1.0, 0.2, 0.8}},
      {R"({"audio": {"music_volume": 55.7, "ambience_volume": "35"}})", L{0.557, 1.0, 0.35, 0.8}},
  };
  for (const auto& c : cases) {
    std::optional<options::AudioLevels> got = options::levels_from_options(Json::parse(c.options));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.options;
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->music, c.expected->music) << c.options;
    EXPECT_DOUBLE_EQ(got->sound, c.expected->sound) << c.options;
    EXPECT_DOUBLE_EQ(got->ambience, c.expected->ambience) << c.options;
    EXPECT_DOUBLE_EQ(got->voice, c.expected->voice) << c.options;
  }
}

TEST(OptionRules, VolumeKeysStepByTenAndStopAtTheEnds) {
  // Repeated presses add the step to a volume that already carries rounding.
  double volume = 0.2;
  std::vector<long long> up;
  for (int i = 0; i < 9; ++i) {
    options::VolumeStep step = options::step_volume(volume, options::VOLUME_KEY_STEP);
    volume = step.volume;
    up.push_back(step.percent);
  }
  EXPECT_EQ(up, (std::vector<long long>{30, 40, 50, 60, 70, 80, 90, 100, 100}));
  EXPECT_DOUBLE_EQ(volume, 1.0);
  std::vector<long long> down;
  for (int i = 0; i < 11; ++i) {
    options::VolumeStep step = options::step_volume(volume, -options::VOLUME_KEY_STEP);
    volume = step.volume;
    down.push_back(step.percent);
  }
  EXPECT_EQ(down, (std::vector<long long>{90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0}));
  EXPECT_GE(volume, 0.0);
  // A previewed volume off the grid of tens steps from where it is.
  EXPECT_EQ(options::step_volume(0.57, 0.1).percent, 67);
  EXPECT_EQ(options::step_volume(0.05, -0.1).percent, 0);
}

struct PreferenceCase {
  const char* packet;
  bool taken;
  std::optional<Json> rewritten;
  options::VolumeTarget target;
  double volume;
  bool clears_device_name;
};

TEST(OptionRules, ASettingFromTheServer) {
  using T = options::VolumeTarget;
  const Json none;
  const PreferenceCase cases[] = {
      // What is ignored: no key, an empty or non-text key, no value or null.
      {R"({"value": 5})", false, std::nullopt, T::none, 0, false},
      {R"({"key": "", "value": 5})", false, std::nullopt, T::none, 0, false},
      {R"({"key": 7, "value": 5})", false, std::nullopt, T::none, 0, false},
      {R"({"key": "audio/sound_volume"})", false, std::nullopt, T::none, 0, false},
      {R"({"key": "audio/sound_volume", "value": null})", false, std::nullopt, T::none, 0, false},
      // The sound-effect and voice volumes are written again within their bounds.
      {R"({"key": "audio/sound_volume", "value": 5})", true, Json(10), T::sound, 0.1, false},
      {R"({"key": "audio/sound_volume", "value": 0})", true, Json(10), T::sound, 0.1, false},
      {R"({"key": "audio/sound_volume", "value": 9.9})", true, Json(10), T::sound, 0.1, false},
      {R"({"key": "audio/sound_volume", "value": 55.7})", true, Json(55), T::sound, 0.55, false},
      {R"({"key": "audio/sound_volume", "value": 150})", true, Json(100), T::sound, 1.0, false},
      {R"({"key": "audio/sound_volume", "value": "no number"})", true, Json(100), T::sound, 1.0, false},
      {R"({"key": "audio/sound_volume", "value": false})", true, Json(100), T::sound, 1.0, false},
      {R"({"key": "audio/voice_volume", "value": 0})", true, Json(10), T::voice, 0.1, false},
      {R"({"key": "audio/voice_volume", "value": "no number"})", true, Json(80), T::voice, 0.8, false},
      {R"({"key": "audio/voice_volume", "value": 100})", true, Json(100), T::voice, 1.0, false},
      // Music and ambience are taken as they come, within 0..100.
      {R"({"key": "audio/music_volume", "value": 0})", true, std::nullopt, T::music, 0.0, false},
      {R"({"key": "audio/music_volume", "value": 55.7})", true, std::nullopt, T::music, 0.557, false},
      {R"({"key": "audio/music_volume", "value": 150})", true, std::nullopt, T::music, 1.0, false},
      {R"({"key": "audio/ambience_volume", "value": "no number"})", true, std::nullopt, T::ambience, 0.2, false},
      // A cleared microphone choice.
      {R"({"key": "audio/input_device_id", "value": ""})", true, std::nullopt, T::none, 0, true},
      {R"({"key": "audio/input_device_id", "value": 0})", true, std::nullopt, T::none, 0, true},
      {R"({"key": "audio/input_device_id", "value": false})", true, std::nullopt, T::none, 0, true},
      {R"({"key": "audio/input_device_id", "value": "ALSA|Mic|2"})", true, std::nullopt, T::none, 0, false},
      // Anything else is stored as sent, false included.
      {R"({"key": "social/mute_global_chat", "value": false})", true, std::nullopt, T::none, 0, false},
      {R"({"key": "made/up/path", "value": {"a": 1}})", true, std::nullopt, T::none, 0, false},
  };
  for (const auto& c : cases) {
    const Json packet = Json::parse(c.packet);
    std::optional<options::PreferenceChange> change = options::preference_change(packet);
    ASSERT_EQ(change.has_value(), c.taken) << c.packet;
    if (!change) continue;
    EXPECT_EQ(change->path, packet["key"].get<std::string>()) << c.packet;
    EXPECT_EQ(change->value, packet["value"]) << c.packet;
    EXPECT_EQ(change->rewritten, c.rewritten) << c.packet;
    EXPECT_EQ(change->target, c.target) << c.packet;
    EXPECT_DOUBLE_EQ(change->volume, c.volume) << c.packet;
    EXPECT_EQ(change->clear_input_device_name, c.clears_device_name) << c.packet;
  }
}

struct ShownCase {
  const char* options;
  long long music, sound, ambience, voice;
  bool mute_global, mute_table, invert_enter, typing_sounds;
  bool echo_cancellation = true;
};

TEST(OptionRules, TheDialogShowsStoredValuesInItsRanges) {
  const ShownCase cases[] = {
      {R"({})", 20, 100, 20, 80, false, false, false, true},
      {R"({"audio": {"music_volume": 29, "sound_volume": 57, "ambience_volume": 58, "voice_volume": 57}})", 29, 57, 58,
       57, false, false, false, true},
      {R"({"audio": {"music_volume": 29.0, "sound_volume": "58", "ambience_volume": 57.9, "voice_volume": 5}})", 29, 58,
       57, 10, false, false, false, true},
      {R"({"audio": {"music_volume": 150, "sound_volume": 0, "ambience_volume": -4, "voice_volume": null}})", 100, 0, 0,
       80, false, false, false, true},
      {R"({"social": {"mute_global_chat": true, "mute_table_chat": 1},
           "interface": {"invert_multiline_enter_behavior": "yes", "play_typing_sounds": false}})",
       20, 100, 20, 80, true, true, true, false},
      {R"({"audio": 3, "social": [], "interface": {"play_typing_sounds": null}})", 20, 100, 20, 80, false, false, false,
       false},
      // Echo cancellation stays on unless the player turned it off.
      {R"({"audio": {"voice_echo_cancellation": false}})", 20, 100, 20, 80, false, false, false, true, false},
      {R"({"audio": {"voice_echo_cancellation": true}})", 20, 100, 20, 80, false, false, false, true, true},
      {R"({"audio": {"voice_echo_cancellation": null}})", 20, 100, 20, 80, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    options::DialogValues shown = options::dialog_values(Json::parse(c.options));
    EXPECT_EQ(shown.music, c.music) << c.options;
    EXPECT_EQ(shown.sound, c.sound) << c.options;
    EXPECT_EQ(shown.ambience, c.ambience) << c.options;
    EXPECT_EQ(shown.voice, c.voice) << c.options;
    EXPECT_EQ(shown.mute_global_chat, c.mute_global) << c.options;
    EXPECT_EQ(shown.mute_table_chat, c.mute_table) << c.options;
    EXPECT_EQ(shown.invert_multiline_enter, c.invert_enter) << c.options;
    EXPECT_EQ(shown.play_typing_sounds, c.typing_sounds) << c.options;
    EXPECT_EQ(shown.voice_echo_cancellation, c.echo_cancellation) << c.options;
    EXPECT_EQ(options::echo_cancellation_from_options(Json::parse(c.options)), c.echo_cancellation) << c.options;
  }
}

TEST(OptionRules, SaveWritesEveryOptionInItsOrderWithTheFloors) {
  options::DialogValues shown;
  shown.music = 0;
  shown.sound = 5;
  shown.ambience = 100;
  shown.voice = 9;
  shown.mute_table_chat = true;
  shown.play_typing_sounds = false;
  shown.voice_echo_cancellation = false;
  const std::vector<std::pair<std::string, Json>> expected = {
      {"audio/music_volume", 0},
      {"audio/sound_volume", 10},
      {"audio/ambience_volume", 100},
      {"audio/voice_volume", 10},
      {"audio/voice_echo_cancellation", false},
      {"social/mute_global_chat", false},
      {"social/mute_table_chat", true},
      {"interface/invert_multiline_enter_behavior", false},
      {"interface/play_typing_sounds", false},
  };
  EXPECT_EQ(options::saved_values(shown), expected);
}

struct TypedCase {
  const char* typed;
  long long lo;
  long long expected;
};

TEST(OptionRules, ASpinnerTakesWhatIsTypedWithinItsRange) {
  const TypedCase cases[] = {
      {"5", 0, 5}, {"5", 10, 10}, {"150", 0, 100}, {" 42 ", 0, 42},  {"-3", 0, 0},
      {"", 0, 37}, {"4a", 0, 37}, {"5.5", 0, 37},  {"100", 10, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(options::typed_percent(c.typed, c.lo, 100, 37), c.expected) << '"' << c.typed << '"';
  }
}

}  // namespace
