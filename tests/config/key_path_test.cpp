#include "client/config/config_manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace corvanta {
namespace {

Json sample_options() {
  Json options = default_client_options();
  options["numbers"] = Json::array({1, 2});
  options["nothing"] = nullptr;
  options["ratio"] = 0.5;
  return options;
}

TEST(KeyPathTest, TextPathsAreNormalisedBeforeSplitting) {
  struct Case {
    const char* text;
    std::vector<std::string> segments;
  };
  const Case cases[] = {
      {"audio/music_volume", {"audio", "music_volume"}},
      {"/audio/music_volume/", {"audio", "music_volume"}},
      {"audio//music_volume", {"audio", "", "music_volume"}},
      {"/", {""}},
      {"audio//", {"audio", ""}},
      {"//a", {"", "a"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyPath(c.text).segments(), c.segments) << c.text;
  EXPECT_EQ(KeyPath({"", "a/b"}).segments(), (std::vector<std::string>{"", "a/b"})) << "lists are used as given";
}

TEST(KeyPathTest, SpellingsOfOnePathAddressTheSameValue) {
  for (const KeyPath& path : {KeyPath("/audio/music_volume/"), KeyPath("audio/music_volume"),
                              KeyPath("audio//music_volume"), KeyPath({"audio", "music_volume"})}) {
    Json options = sample_options();
    EXPECT_EQ(get_item_from_dict(options, path), 20);
    EXPECT_EQ(get_item_from_dict(std::as_const(options), path), 20);
    EXPECT_TRUE(set_item_in_dict(options, path, 55));
    EXPECT_EQ(options["audio"]["music_volume"], 55);
    EXPECT_TRUE(delete_item_from_dict(options, path));
    EXPECT_FALSE(options["audio"].contains("music_volume"));
  }
}

TEST(KeyPathTest, PathWithoutKeysGivesTheMapItself) {
  for (const char* path : {"", "/", "//"}) {
    Json options = sample_options();
    EXPECT_EQ(&get_item_from_dict(options, path), &options) << path;
  }
}

// Which error a call raises, and its exact text.
enum class Kind { key, value, type };

struct ErrorCase {
  const char* name;
  std::function<void(Json&)> call;
  Kind kind;
  std::string message;
};

void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    Json options = sample_options();
    const Json before = options;
    try {
      c.call(options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ConfigKeyError& e) {
      EXPECT_EQ(c.kind, Kind::key) << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    } catch (const ConfigValueError& e) {
      EXPECT_EQ(c.kind, Kind::value) << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    } catch (const ConfigTypeError& e) {
      EXPECT_EQ(c.kind, Kind::type) << c.name;
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_EQ(options, before) << c.name << " changed the map";
  }
}

TEST(KeyPathTest, LookupErrorsNameTheMissingLayer) {
  expect_errors({
      {"missing top key", [](Json& o) { get_item_from_dict(o, "volume"); }, Kind::key,
       "Key 'volume' not in root dictionary."},
      {"missing nested key", [](Json& o) { get_item_from_dict(o, "audio/master"); }, Kind::key,
       "Key 'master' not in nested dictionary audio."},
      {"missing key of a map only read", [](Json& o) { get_item_from_dict(std::as_const(o), "game/x"); }, Kind::key,
       "Key 'x' not in nested dictionary game."},
      {"missing deeper key", [](Json& o) { get_item_from_dict(o, "audio/master/left"); }, Kind::key,
       "Key 'master' not in nested dictionary audio."},
      {"through a number", [](Json& o) { get_item_from_dict(o, "audio/music_volume/x"); }, Kind::type,
       "Expected type 'dict', instead got 'int'."},
      {"through a text, even when creating", [](Json& o) { get_item_from_dict(o, "interface_language/x", true); },
       Kind::type, "Expected type 'dict', instead got 'str'."},
  });
}

TEST(KeyPathTest, SettingErrors) {
  expect_errors({
      {"new nested key without create", [](Json& o) { set_item_in_dict(o, "audio/new_key", 1); }, Kind::key,
       "Key 'new_key' not in dictionary '['audio']'."},
      {"new top key without create", [](Json& o) { set_item_in_dict(o, "theme", 1); }, Kind::key,
       "Key 'theme' not in dictionary '[]'."},
      {"new map without create", [](Json& o) { set_item_in_dict(o, "x/y", 1); }, Kind::key,
       "Key 'x' not in root dictionary."},
      {"root only", [](Json& o) { set_item_in_dict(o, "/", 1); }, Kind::value, "No dictionary key path was specified."},
      {"trailing empty segment", [](Json& o) { set_item_in_dict(o, "audio//", 1, true); }, Kind::value,
       "No dictionary key path was specified."},
      {"empty text", [](Json& o) { set_item_in_dict(o, "", 1, true); }, Kind::value,
       "No dictionary key path was specified."},
      {"empty list", [](Json& o) { set_item_in_dict(o, std::vector<std::string>{}, 1, true); }, Kind::value,
       "No dictionary key path was specified."},
      {"under a number", [](Json& o) { set_item_in_dict(o, "audio/music_volume/x", 1, true); }, Kind::type,
       "Expected type 'dict', instead got 'int'."},
      {"under a fraction", [](Json& o) { set_item_in_dict(o, "ratio/x", 1, true); }, Kind::type,
       "Expected type 'dict', instead got 'float'."},
      {"under a flag", [](Json& o) { set_item_in_dict(o, "social/mute_table_chat/x", 1, true); }, Kind::type,
       "Expected type 'dict', instead got 'bool'."},
      {"under a list", [](Json& o) { set_item_in_dict(o, "numbers/x", 1, true); }, Kind::type,
       "Expected type 'dict', instead got 'list'."},
      {"under null", [](Json& o) { set_item_in_dict(o, "nothing/x", 1, true); }, Kind::type,
       "Expected type 'dict', instead got 'NoneType'."},
  });
}

TEST(KeyPathTest, SettingStoresInPlaceOrCreates) {
  Json options = sample_options();
  EXPECT_TRUE(set_item_in_dict(options, "audio/music_volume", 70));
  EXPECT_EQ(options["audio"].begin().key(), "music_volume") << "a replaced value keeps its place";
  EXPECT_TRUE(set_item_in_dict(options, "audio/new_key", "x", true));
  EXPECT_EQ(options["audio"].items().begin().key(), "music_volume");
  EXPECT_EQ(std::prev(options["audio"].end()).key(), "new_key") << "a new key goes last";
  EXPECT_TRUE(set_item_in_dict(options, "x/y", true, true));
  EXPECT_EQ(options["x"], Json({{"y", true}}));
  EXPECT_TRUE(set_item_in_dict(options, {"p", "q", "r"}, 1, true));
  EXPECT_EQ(options["p"]["q"]["r"], 1);
}

TEST(KeyPathTest, DeletingRemovesEmptiedLayersInnermostFirst) {
  Json tree = Json::parse(R"({"a": {"b": {"c": 1}}, "k": {"b": {"c": 1, "d": 2}}, "e": {"f": 1, "g": {"h": 1}}})");
  EXPECT_TRUE(delete_item_from_dict(tree, "a/b/c"));
  EXPECT_FALSE(tree.contains("a")) << "c, then b, then a";
  EXPECT_TRUE(delete_item_from_dict(tree, "k/b/c"));
  EXPECT_EQ(tree["k"], Json::parse(R"({"b": {"d": 2}})"));
  EXPECT_TRUE(delete_item_from_dict(tree, "e/g/h"));
  EXPECT_EQ(tree["e"], Json::parse(R"({"f": 1})")) << "g went, e still holds f";

  Json kept = Json::parse(R"({"a": {"b": {"c": 1}}})");
  EXPECT_TRUE(delete_item_from_dict(kept, "a/b/c", false));
  EXPECT_EQ(kept, Json::parse(R"({"a": {"b": {}}})"));
}

TEST(KeyPathTest, DeletingAbsentOrInvalidPaths) {
  Json options = sample_options();
  EXPECT_FALSE(delete_item_from_dict(options, "audio/master"));
  EXPECT_EQ(options, sample_options());
  expect_errors({
      {"missing parent", [](Json& o) { delete_item_from_dict(o, "video/size"); }, Kind::key,
       "Key 'video' not in root dictionary."},
      {"root only", [](Json& o) { delete_item_from_dict(o, "/"); }, Kind::value,
       "No dictionary key path was specified."},
      {"parent is a number", [](Json& o) { delete_item_from_dict(o, "audio/music_volume/x"); }, Kind::type,
       "Expected type 'dict', instead got 'int'."},
  });
}

}  // namespace
}  // namespace corvanta
