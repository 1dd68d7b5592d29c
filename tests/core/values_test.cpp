#include "client/core/values.hpp"

#include <gtest/gtest.h>

#include <limits>

using corvanta::Json;
namespace values = corvanta::values;

namespace {

struct NumberCase {
  const char* json;
  std::optional<double> expected;
};

TEST(Values, NumberAcceptsNumbersAndNumericText) {
  const NumberCase cases[] = {
      {"5", 5.0},
      {"-2.5", -2.5},
      {"\"42\"", 42.0},
      {"\" 7.5 \"", 7.5},
      {"\"1e2\"", 100.0},
      {"\"-0.25\"", -0.25},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"abc\"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"\"nan\"", std::nullopt},
      {"\"inf\"", std::nullopt},
      {"\"1e999\"", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
      {"\"5.\"", 5.0},
      {"\".5\"", 0.5},
      {"\"1e\"", std::nullopt},
      {"\"+3\"", 3.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values::number(Json::parse(c.json)), c.expected) << c.json;
  }
}

struct WholeCase {
  const char* json;
  std::optional<long long> expected;
};

TEST(Values, WholeTruncatesAndReadsDigitText) {
  const WholeCase cases[] = {
      {"7", 7},
      {"7.9", 7},
      {"-7.9", -7},
      {"\"12\"", 12},
      {"\" -3 \"", -3},
      {"\"1.5\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"1e30", std::numeric_limits<long long>::max()},
      {"18446744073709551615", std::numeric_limits<long long>::max()},
      {"\"99999999999999999999\"", std::numeric_limits<long long>::max()},
      {"\"+\"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values::whole(Json::parse(c.json)), c.expected) << c.json;
  }
}

TEST(Values, BoundedClampsAndFallsBack) {
  EXPECT_EQ(values::bounded(Json(150), 0, 100, 20), 100);
  EXPECT_EQ(values::bounded(Json(-3), 0, 100, 20), 0);
  EXPECT_EQ(values::bounded(Json("55.5"), 0, 100, 20), 55.5);
  EXPECT_EQ(values::bounded(Json("loud"), 0, 100, 20), 20);
  EXPECT_EQ(values::bounded(Json(), 0, 100, 20), 20);
  EXPECT_EQ(values::bounded_whole(Json(99.9), 10, 100, 100), 99);
  EXPECT_EQ(values::bounded_whole(Json(5), 10, 100, 100), 10);
  EXPECT_EQ(values::bounded_whole(Json("x"), 10, 100, 80), 80);
  EXPECT_EQ(values::bounded_whole(Json(1e300), 0, 60000, 0), 60000);
}

TEST(Values, TruthValue) {
  const std::pair<const char*, bool> cases[] = {
      {"false", false}, {"null", false},     {"0", false},   {"0.0", false},      {"\"\"", false},
      {"[]", false},    {"{}", false},       {"true", true}, {"1", true},         {"-1", true},
      {"\"0\"", true},  {"\"false\"", true}, {"[0]", true},  {"{\"a\":0}", true},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(values::truth(Json::parse(json)), expected) << json;
  }
}

TEST(Values, FlagUsesFallbackOnlyWhenAbsent) {
  const Json packet = Json::parse(R"({"loop": null, "muted": 1})");
  EXPECT_TRUE(values::flag(packet, "seamless", true));
  EXPECT_FALSE(values::flag(packet, "loop", true));
  EXPECT_TRUE(values::flag(packet, "muted", false));
  EXPECT_FALSE(values::flag(Json("not an object"), "muted", false));
}

TEST(Values, TextAndMembersNeverThrow) {
  EXPECT_EQ(values::text(Json("abc")), "abc");
  EXPECT_EQ(values::text(Json()), "");
  EXPECT_EQ(values::text(Json(12)), "12");
  EXPECT_EQ(values::text(Json(true)), "true");
  EXPECT_EQ(values::text(Json::parse("[1,2]")), "[1,2]");
  const Json arr = Json::parse("[1]");
  EXPECT_TRUE(values::member(arr, "type").is_null());
  EXPECT_FALSE(values::has(arr, "type"));
  const Json packet = Json::parse(R"({"buffer": 5, "text": "hi"})");
  EXPECT_EQ(values::string_or(packet, "buffer", "misc"), "misc");
  EXPECT_EQ(values::string_or(packet, "text"), "hi");
  EXPECT_EQ(values::string_or(packet, "absent", "d"), "d");
  EXPECT_EQ(values::trim("  a b \t\n"), "a b");
}

}  // namespace
