#include "client/core/json_text.hpp"

#include <gtest/gtest.h>

using corvanta::Json;
namespace json_text = corvanta::json_text;

namespace {

TEST(JsonText, PacketFormKeepsOrderAndSeparators) {
  Json packet;
  packet["type"] = "menu";
  packet["menu_id"] = nullptr;
  packet["selection"] = 3;
  packet["list"] = Json::array({1, "a", Json::object()});
  packet["nested"] = {{"b", true}, {"a", 0.5}};
  EXPECT_EQ(
      json_text::packet(packet),
      R"({"type": "menu", "menu_id": null, "selection": 3, "list": [1, "a", {}], "nested": {"b": true, "a": 0.5}})");
}

TEST(JsonText, PacketFormEscapesNonAscii) {
  Json packet;
  packet["text"] = "Đi đâu? \xF0\x9F\x8E\xB2 \"q\"\n";  // a die outside the BMP
  EXPECT_EQ(json_text::packet(packet), R"({"text": "\u0110i \u0111\u00e2u? \ud83c\udfb2 \"q\"\n"})");
}

TEST(JsonText, InvalidUtf8IsReplacedNotThrown) {
  Json packet;
  packet["text"] = std::string("ok\xff");
  EXPECT_EQ(json_text::packet(packet), R"({"text": "ok\ufffd"})");
}

TEST(JsonText, FileFormIndentsByTwoWithoutFinalNewline) {
  Json doc;
  doc["servers"] = Json::object();
  doc["last"] = "Sơn";
  doc["list"] = Json::array({1});
  EXPECT_EQ(json_text::file(doc), "{\n  \"servers\": {},\n  \"last\": \"S\\u01a1n\",\n  \"list\": [\n    1\n  ]\n}");
}

TEST(JsonText, ParseRejectsInvalidTextWithoutThrowing) {
  EXPECT_FALSE(json_text::parse("{nope").has_value());
  EXPECT_FALSE(json_text::parse("\"\xff\"").has_value());
  EXPECT_FALSE(json_text::parse("").has_value());
  const auto ok = json_text::parse(R"({"z": 1, "a": 2})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->begin().key(), "z");
}

}  // namespace
