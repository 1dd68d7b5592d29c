// How an effect's values in the server's `audio` packet become the engine's numbers:
// every form a value may take (a number, a text holding one, something else, null,
// missing, out of range).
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
      {"volume", 50, volume, 0.5},          {"volume", "25.5", volume, 0.255},   {"volume", " 80 ", volume, 0.8},
      {"volume", 150, volume, 1.0},         {"volume", -5, volume, 0.0},         {"volume", nullptr, volume, 1.0},
      {"volume", "loud", volume, 1.0},      {"volume", true, volume, 1.0},       {"volume", huge, volume, 1.0},
      {"pan", -50, pan, -0.5},              {"pan", "100", pan, 1.0},            {"pan", -250, pan, -1.0},
      {"pan", nullptr, pan, 0.0},           {"pan", "left", pan, 0.0},           {"pitch", 200, pitch, 2.0},
      {"pitch", "50", pitch, 0.5},          {"pitch", 10, pitch, 0.25},          {"pitch", 1000, pitch, 4.0},
      {"pitch", nullptr, pitch, 1.0},       {"pitch", Json::array(), pitch, 1.0},
      {"fade_in_ms", 250, fade_in, 250},    {"fade_in_ms", "250.9", fade_in, 250}, {"fade_in_ms", 1000.9, fade_in, 1000},
      {"fade_in_ms", 70000, fade_in, 60000}, {"fade_in_ms", -5, fade_in, 0},      {"fade_in_ms", "abc", fade_in, 0},
      {"fade_in_ms", nullptr, fade_in, 0},  {"fade_out_ms", "300", fade_out, 300}, {"fade_out_ms", 1e12, fade_out, 60000},
      {"fade_out_ms", false, fade_out, 0},  {"priority", 7, priority, 7},        {"priority", "2.5", priority, 2},
      {"priority", -2.7, priority, -2},     {"priority", 500, priority, 100},    {"priority", -500, priority, -100},
      {"priority", "high", priority, 0},    {"priority", nullptr, priority, 0},  {"max_instances", 3, max_instances, 3},
      {"max_instances", "2", max_instances, 2}, {"max_instances", 100, max_instances, 64},
      {"max_instances", -3, max_instances, 0},  {"max_instances", "many", max_instances, 0},
      {"loop", true, looping, 1},           {"loop", 1, looping, 1},             {"loop", "yes", looping, 1},
      {"loop", 0, looping, 0},              {"loop", "", looping, 0},            {"loop", nullptr, looping, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.field(effect_request(sfx(c.key, c.value))), c.expected) << c.key << " " << c.value.dump();
  }
}

TEST(AudioPacketTest, AnEffectWithoutValuesPlaysOnceAtFullVolumeOnTheEffectsBus) {
  const EffectRequest plain = effect_request({{"version", 1}, {"command", "play"}, {"kind", "sfx"}, {"asset", "a.wav"}});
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
  const Json ducking = {{"music", 30}, {"voice", "50"}, {"ambience", "quiet"}, {"ui", 150}, {"chat", -10}, {"x", nullptr}};
  const std::map<std::string, double> expected = {{"music", 0.3}, {"voice", 0.5}, {"ambience", 1.0},
                                                  {"ui", 1.0},    {"chat", 0.0},  {"x", 1.0}};
  const auto gains = effect_request(sfx("ducking", ducking)).options.ducking;
  ASSERT_EQ(gains.size(), expected.size());
  for (const auto& [bus, gain] : expected) EXPECT_DOUBLE_EQ(gains.at(bus), gain) << bus;
  EXPECT_TRUE(effect_request(sfx("ducking", Json::array({30}))).options.ducking.empty());
  EXPECT_TRUE(effect_request(sfx("ducking", 30)).options.ducking.empty());
}

}  // namespace
}  // namespace corvanta::audio::detail
