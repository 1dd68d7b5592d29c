#include "client/net/packets.hpp"

#include "client/core/json_text.hpp"
#include "client/identity/identity.hpp"

#include <gtest/gtest.h>

namespace corvanta::packets {
namespace {

// The opening every authentication packet shares, as it goes on the wire.
std::string metadata_prefix() {
  const Json metadata = identity::client_auth_metadata();
  std::string text = json_text::packet(metadata);
  text.pop_back();  // the closing brace
  return text + ", ";
}

struct WireCase {
  const char* what;
  Json packet;
  std::string wire;
};

TEST(Packets, AreWrittenWithMembersInOrder) {
  const WireCase cases[] = {
      {"menu activation with ids", menu_activation(3, "main_menu", "play"),
       R"({"type": "menu", "selection": 3, "menu_id": "main_menu", "selection_id": "play"})"},
      {"menu activation without ids", menu_activation(1, nullptr, nullptr), R"({"type": "menu", "selection": 1})"},
      {"menu activation with an empty menu id", menu_activation(2, "", 7),
       R"({"type": "menu", "selection": 2, "selection_id": 7})"},
      {"last option of a menu without id", menu_last_option(5, nullptr, nullptr),
       R"({"type": "menu", "selection": 5, "menu_id": null})"},
      {"last option with ids", menu_last_option(4, "shop", "back"),
       R"({"type": "menu", "selection": 4, "menu_id": "shop", "selection_id": "back"})"},
      {"keybind with nothing selected", keybind("f1", true, false, true, nullptr, std::nullopt, "ignored"),
       R"({"type": "keybind", "key": "f1", "control": true, "alt": false, "shift": true, "menu_id": null, "menu_index": null, "menu_item_id": null})"},
      {"keybind on a row", keybind("a", false, true, false, "main", 2, "row2"),
       R"({"type": "keybind", "key": "a", "control": false, "alt": true, "shift": false, "menu_id": "main", "menu_index": 2, "menu_item_id": "row2"})"},
      {"keybind on a row without id", keybind("space", false, false, false, "main", 1, nullptr),
       R"({"type": "keybind", "key": "space", "control": false, "alt": false, "shift": false, "menu_id": "main", "menu_index": 1, "menu_item_id": null})"},
      {"escape with a menu id", escape("settings"), R"({"type": "escape", "menu_id": "settings"})"},
      {"escape without one", escape(nullptr), R"({"type": "escape", "menu_id": null})"},
      {"editbox with input id", editbox("hello", "name_input"),
       R"({"type": "editbox", "text": "hello", "input_id": "name_input"})"},
      {"editbox without input id has no such member", editbox("", std::nullopt), R"({"type": "editbox", "text": ""})"},
      {"chat escapes non-ASCII", chat("global", "caf\xC3\xA9 \xF0\x9F\x8E\xB2"),
       R"({"type": "chat", "convo": "global", "message": "caf\u00e9 \ud83c\udfb2"})"},
      {"slash command", slash_command("roll", "2d6"), R"({"type": "slash_command", "command": "roll", "args": "2d6"})"},
      {"broadcast", broadcast_cmd("hi all"), R"({"type": "broadcast_cmd", "message": "hi all"})"},
      {"visibility without argument", set_table_visibility_cmd(std::nullopt),
       R"({"type": "set_table_visibility_cmd", "state": null})"},
      {"visibility set", set_table_visibility_cmd(false), R"({"type": "set_table_visibility_cmd", "state": false})"},
      {"table password", set_table_pw_cmd("pw"), R"({"type": "set_table_pw_cmd", "password": "pw"})"},
      {"preference with a false value", set_preference("social/mute_global_chat", false),
       R"({"type": "set_preference", "key": "social/mute_global_chat", "value": false})"},
      {"client options", client_options(Json{{"audio", {{"music_volume", 20}}}}),
       R"({"type": "client_options", "options": {"audio": {"music_volume": 20}}})"},
      {"devices", audio_input_devices({{"ALSA|Mic|2", "Mic"}, {"ALSA|Line|1", "Line"}}),
       R"({"type": "audio_input_devices", "devices": [{"id": "ALSA|Mic|2", "name": "Mic"}, {"id": "ALSA|Line|1", "name": "Line"}]})"},
      {"no devices", audio_input_devices({}), R"({"type": "audio_input_devices", "devices": []})"},
      {"voice join", voice_join("t1"), R"({"type": "voice_join", "scope": "table", "context_id": "t1"})"},
      {"voice leave defaults", voice_leave(), R"({"type": "voice_leave", "scope": "table", "context_id": ""})"},
      {"voice presence", voice_presence("connection_lost", "table", "t1"),
       R"({"type": "voice_presence", "state": "connection_lost", "scope": "table", "context_id": "t1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json_text::packet(c.packet), c.wire);
  }
}

TEST(Packets, TypeOnlyPacketsCarryNothingElse) {
  const std::pair<Json, const char*> cases[] = {
      {ping(), "ping"},
      {list_online(), "list_online"},
      {list_online_with_games(), "list_online_with_games"},
      {open_friends_hub(), "open_friends_hub"},
      {open_admin_menu(), "open_admin_menu"},
      {open_options(), "open_options"},
      {admins_cmd(), "admins_cmd"},
      {check_table_visibility_cmd(), "check_table_visibility_cmd"},
      {remove_table_pw_cmd(), "remove_table_pw_cmd"},
      {check_table_pw_cmd(), "check_table_pw_cmd"},
  };
  for (const auto& [packet, type] : cases) {
    EXPECT_EQ(json_text::packet(packet), std::string(R"({"type": ")") + type + "\"}");
  }
}

TEST(Packets, AuthenticationPacketsOpenWithTheClientMetadata) {
  const std::string prefix = metadata_prefix();
  const WireCase cases[] = {
      {"authorize", authorize("alice", "p\"w", "1.0.4.14"),
       prefix + R"("type": "authorize", "username": "alice", "password": "p\"w", "version": "1.0.4.14"})"},
      {"register trims name and address, not the password", register_account("  bob ", " secret ", " b@x.org\t", "vi"),
       prefix +
           R"("type": "register", "username": "bob", "password": " secret ", "email": "b@x.org", "locale": "vi"})"},
      {"reset request", request_password_reset(" c@x.org ", "en"),
       prefix + R"("type": "request_password_reset", "email": "c@x.org", "locale": "en"})"},
      {"reset code", submit_reset_code("c@x.org", " 123456 ", " new pw", "es"),
       prefix +
           R"("type": "submit_reset_code", "email": "c@x.org", "code": "123456", "new_password": " new pw", "locale": "es"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json_text::packet(c.packet), c.wire);
  }
}

}  // namespace
}  // namespace corvanta::packets
