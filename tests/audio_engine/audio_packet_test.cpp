// How an effect's and a layer's values in the server's `audio` packet become the
// engine's numbers: every form a value may take (a number, a text holding one,
// something else, null, missing, out of range).
#include "client/audio/engine/audio_packet.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace corvanta::audio::detail {
namespace {

using Field = std::function<double(const EffectRequest&)>;

const Field volume = [](const EffectRequest& r) { return r.volume; };
const Field pan = [](const EffectRequest& r) { return r.pan; };
const Field pitch = [](const EffectRequest& r) { return r.pitch; };
const Field fade_in = [](const EffectRequest& r) { return static_cast<double>(r.options.fade_in_ms); };
const Field fade_out = [](const EffectRequest& r) { return static_cast<double>(r.options.fade_out_ms); };
const Field priority = [](const EffectRequest& r) { return static_cast<double>(r.options.priority); };
const Field max_instances = [](const EffectRequest& r) { return static_cast<double>(r.options.max_instances); };
const Field looping = [](const EffectRequest& r) { return r.options.looping ? 1.0 : 0.0; };

Json sfx(const char* key, const Json& value) {
  Json packet = {{"version", 1}, {"command", "play"}, {"kind", "sfx"}, {"asset", "a.wav"}};
  packet[key] = value;
  return packet;
}

TEST(AudioPacketTest, AnEffectsValuesAreBoundedWholeAndDefaultedAsThePacketSays) {
  struct Case {
    const char* key;
    Json value;
    Field field;
    double expected;
  };
  const double huge = std::numeric_limits<double>::max();
  const std::vector<Case> cases = {
      {"volume", 50, volume, 0.5},
      {"volume", "25.5", volume, 0.255},
      {"volume", " 80 ", volume, 0.8},
      {"volume", 150, volume, 1.0},
      {"volume", -5, volume, 0.0},
      {"volume", nullptr, volume, 1.0},
      {"volume", "loud", volume, 1.0},
      {"volume", true, volume, 1.0},
      {"volume", huge, volume, 1.0},
      {"pan", -50, pan, -0.5},
      {"pan", "100", pan, 1.0},
      {"pan", -250, pan, -1.0},
      {"pan", nullptr, pan, 0.0},
      {"pan", "left", pan, 0.0},
      {"pitch", 200, pitch, 2.0},
      {"pitch", "50", pitch, 0.5},
      {"pitch", 10, pitch, 0.25},
      {"pitch", 1000, pitch, 4.0},
      {"pitch", nullptr, pitch, 1.0},
      {"pitch", Json::array(), pitch, 1.0},
      {"fade_in_ms", 250, fade_in, 250},
      {"fade_in_ms", "250.9", fade_in, 250},
      {"fade_in_ms", 1000.9, fade_in, 1000},
      {"fade_in_ms", 70000, fade_in, 60000},
      {"fade_in_ms", -5, fade_in, 0},
      {"fade_in_ms", "abc", fade_in, 0},
      {"fade_in_ms", nullptr, fade_in, 0},
      {"fade_out_ms", "300", fade_out, 300},
      {"fade_out_ms", 1e12, fade_out, 60000},
      {"fade_out_ms", false, fade_out, 0},
      {"priority", 7, priority, 7},
      {"priority", "2.5", priority, 2},
      {"priority", -2.7, priority, -2},
      {"priority", 500, priority, 100},
      {"priority", -500, priority, -100},
      {"priority", "high", priority, 0},
      {"priority", nullptr, priority, 0},
      {"max_instances", 3, max_instances, 3},
      {"max_instances", "2", max_instances, 2},
      {"max_instances", 100, max_instances, 64},
      {"max_instances", -3, max_instances, 0},
      {"max_instances", "many", max_instances, 0},
      {"loop", true, looping, 1},
      {"loop", 1, looping, 1},
      {"loop", "yes", looping, 1},
      {"loop", 0, looping, 0},
      {"loop", "", looping, 0},
      {"loop", nullptr, looping, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.field(effect_request(sfx(c.key, c.value))), c.expected) << c.key << " " << c.value.dump();
  }
}

TEST(AudioPacketTest, AnEffectWithoutValuesPlaysOnceAtFullVolumeOnTheEffectsBus) {
  const EffectRequest plain =
      effect_request({{"version", 1}, {"command", "play"}, {"kind", "sfx"}, {"asset", "a.wav"}});
  EXPECT_EQ(plain.asset, "a.wav");
  EXPECT_DOUBLE_EQ(plain.volume, 1.0);
  EXPECT_DOUBLE_EQ(plain.pan, 0.0);
  EXPECT_DOUBLE_EQ(plain.pitch, 1.0);
  EXPECT_FALSE(plain.options.looping);
  EXPECT_EQ(plain.options.handle, "");
  EXPECT_EQ(plain.options.bus, "sfx");
  EXPECT_EQ(plain.options.fade_in_ms, 0);
  EXPECT_EQ(plain.options.fade_out_ms, 0);
  EXPECT_EQ(plain.options.priority, 0);
  EXPECT_EQ(plain.options.max_instances, 0);
  EXPECT_TRUE(plain.options.ducking.empty());

  EXPECT_EQ(effect_request(sfx("bus", "")).options.bus, "sfx");
  EXPECT_EQ(effect_request(sfx("bus", "ui")).options.bus, "ui");
  EXPECT_EQ(effect_request(sfx("handle", "door")).options.handle, "door");
}

TEST(AudioPacketTest, DuckingPercentBecomesGainsAndANonNumberLeavesTheBusAlone) {
  const Json ducking = {{"music", 30}, {"voice", "50"}, {"ambience", "quiet"},
                        {"ui", 150},   {"chat", -10},   {"x", nullptr}};
  const std::map<std::string, double> expected = {{"music", 0.3}, {"voice", 0.5}, {"ambience", 1.0},
                                                  {"ui", 1.0},    {"chat", 0.0},  {"x", 1.0}};
  const auto gains = effect_request(sfx("ducking", ducking)).options.ducking;
  ASSERT_EQ(gains.size(), expected.size());
  for (const auto& [bus, gain] : expected) EXPECT_DOUBLE_EQ(gains.at(bus), gain) << bus;
  EXPECT_TRUE(effect_request(sfx("ducking", Json::array({30}))).options.ducking.empty());
  EXPECT_TRUE(effect_request(sfx("ducking", 30)).options.ducking.empty());
}

using LayerField = std::function<double(const LayerRequest&)>;

Json layer(const char* key, const Json& value) {
  Json packet = {{"version", 1}, {"command", "play"}, {"kind", "music"}, {"asset", "a.wav"}, {"intro", "i.wav"}};
  packet[key] = value;
  return packet;
}

TEST(AudioPacketTest, ALayersValuesAreBoundedWholeAndDefaultedAsThePacketSays) {
  const LayerField volume_of = [](const LayerRequest& r) { return r.volume; };
  const LayerField fade_in_of = [](const LayerRequest& r) { return static_cast<double>(r.fade_in_ms); };
  const LayerField fade_out_of = [](const LayerRequest& r) { return static_cast<double>(r.fade_out_ms); };
  const LayerField priority_of = [](const LayerRequest& r) { return static_cast<double>(r.priority); };
  const LayerField loop_of = [](const LayerRequest& r) { return r.loop ? 1.0 : 0.0; };
  const LayerField seamless_of = [](const LayerRequest& r) { return r.seamless ? 1.0 : 0.0; };
  const LayerField intro_of = [](const LayerRequest& r) { return r.intro.empty() ? 0.0 : 1.0; };
  struct Case {
    const char* key;
    Json value;
    LayerField field;
    double expected;
  };
  const std::vector<Case> cases = {
      {"volume", 40, volume_of, 0.4},
      {"volume", "40", volume_of, 0.4},
      {"volume", 140, volume_of, 1.0},
      {"volume", -1, volume_of, 0.0},
      {"volume", "soft", volume_of, 1.0},
      {"volume", nullptr, volume_of, 1.0},
      {"fade_in_ms", "1000.9", fade_in_of, 1000},
      {"fade_in_ms", 90000, fade_in_of, 60000},
      {"fade_in_ms", -1, fade_in_of, 0},
      {"fade_in_ms", "slow", fade_in_of, 0},
      {"fade_out_ms", 800, fade_out_of, 800},
      {"fade_out_ms", nullptr, fade_out_of, 0},
      {"fade_out_ms", " 50 ", fade_out_of, 50},
      {"priority", "9.9", priority_of, 9},
      {"priority", 101, priority_of, 100},
      {"priority", "top", priority_of, 0},
      {"loop", false, loop_of, 0},
      {"loop", 0, loop_of, 0},
      {"loop", nullptr, loop_of, 0},
      {"loop", "no", loop_of, 1},
      {"seamless", "", seamless_of, 0},
      {"seamless", 1, seamless_of, 1},
      {"play_intro", false, intro_of, 0},
      {"play_intro", nullptr, intro_of, 0},
      {"play_intro", "yes", intro_of, 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.field(layer_request(layer(c.key, c.value), SoundKind::music)), c.expected)
        << c.key << " " << c.value.dump();
  }
}

TEST(AudioPacketTest, ALayerWithoutValuesLoopsSeamlesslyAfterItsIntroAtFullVolume) {
  const LayerRequest plain =
      layer_request({{"version", 1}, {"command", "play"}, {"kind", "ambience"}, {"asset", "a.wav"}, {"intro", "i.wav"}},
                    SoundKind::ambience);
  EXPECT_EQ(plain.kind, SoundKind::ambience);
  EXPECT_EQ(plain.asset, "a.wav");
  EXPECT_EQ(plain.intro, "i.wav");
  EXPECT_EQ(plain.outro, "");
  EXPECT_EQ(plain.handle, "");
  EXPECT_EQ(plain.bus, "") << "the kind's own bus";
  EXPECT_DOUBLE_EQ(plain.volume, 1.0);
  EXPECT_EQ(plain.priority, 0);
  EXPECT_EQ(plain.fade_in_ms, 0);
  EXPECT_EQ(plain.fade_out_ms, 0);
  EXPECT_TRUE(plain.loop);
  EXPECT_TRUE(plain.seamless);
  EXPECT_TRUE(plain.ducking.empty());
  EXPECT_EQ(target_key(SoundKind::ambience, plain.target), "ambience:global::main");

  const LayerRequest placed = layer_request(layer("scope", "player"), SoundKind::music);
  EXPECT_EQ(target_key(SoundKind::music, placed.target), "music:player::main");
  Json named = layer("context", "table.1");
  named["layer"] = "rain";
  EXPECT_EQ(target_key(SoundKind::music, packet_target(named)), "music:global:table.1:rain");
  EXPECT_EQ(layer_request(layer("ducking", {{"sfx", "40"}}), SoundKind::music).ducking,
            (std::map<std::string, double>{{"sfx", 0.4}}));
}

}  // namespace
}  // namespace corvanta::audio::detail
