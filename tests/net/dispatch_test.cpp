#include "client/net/packet_handler.hpp"

#include "client/core/json_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace corvanta {
namespace {

// Writes down which method got which packet.
class RecordingHandler final : public PacketHandler {
 public:
  bool shown = true;
  std::vector<std::string> calls;
  bool throw_on_speak = false;

  bool accepts_packets() const override { return shown; }
  void on_update_locale(const Json&) override { calls.push_back("on_update_locale"); }
  void on_authorize_success(const Json&) override { calls.push_back("on_authorize_success"); }
  void on_server_speak(const Json& p) override {
    if (throw_on_speak) throw std::runtime_error("boom");
    calls.push_back("on_server_speak:" + values::string_or(p, "text"));
  }
  void on_server_audio(const Json&) override { calls.push_back("on_server_audio"); }
  void on_server_menu(const Json&) override { calls.push_back("on_server_menu"); }
  void on_server_request_input(const Json&) override { calls.push_back("on_server_request_input"); }
  void on_server_remove_editbox(const Json&) override { calls.push_back("on_server_remove_editbox"); }
  void on_server_clear_ui(const Json&) override { calls.push_back("on_server_clear_ui"); }
  void on_server_game_list(const Json&) override { calls.push_back("on_server_game_list"); }
  void on_server_disconnect(const Json&) override { calls.push_back("on_server_disconnect"); }
  void on_login_failed(const Json&) override { calls.push_back("on_login_failed"); }
  void on_update_options_lists(const Json&) override { calls.push_back("on_update_options_lists"); }
  void on_open_client_options(const Json&) override { calls.push_back("on_open_client_options"); }
  void on_open_server_options(const Json&) override { calls.push_back("on_open_server_options"); }
  void on_table_create(const Json&) override { calls.push_back("on_table_create"); }
  void on_receive_chat(const Json&) override { calls.push_back("on_receive_chat"); }
  void on_force_exit(const Json&) override { calls.push_back("on_force_exit"); }
  void on_update_preference(const Json&) override { calls.push_back("on_update_preference"); }
  void on_server_pong(const Json&) override { calls.push_back("on_server_pong"); }
  void on_voice_join_info(const Json&) override { calls.push_back("on_voice_join_info"); }
  void on_voice_join_error(const Json&) override { calls.push_back("on_voice_join_error"); }
  void on_voice_leave_ack(const Json&) override { calls.push_back("on_voice_leave_ack"); }
  void on_voice_context_closed(const Json&) override { calls.push_back("on_voice_context_closed"); }
  void on_table_context(const Json&) override { calls.push_back("on_table_context"); }
};

TEST(DispatchPacket, CallsTheHandlerNamedForEachType) {
  const std::pair<const char*, const char*> table[] = {
      {"update_locale", "on_update_locale"},
      {"authorize_success", "on_authorize_success"},
      {"speak", "on_server_speak:"},
      {"audio", "on_server_audio"},
      {"menu", "on_server_menu"},
      {"request_input", "on_server_request_input"},
      {"remove_editbox", "on_server_remove_editbox"},
      {"clear_ui", "on_server_clear_ui"},
      {"game_list", "on_server_game_list"},
      {"disconnect", "on_server_disconnect"},
      {"login_failed", "on_login_failed"},
      {"update_options_lists", "on_update_options_lists"},
      {"open_client_options", "on_open_client_options"},
      {"open_server_options", "on_open_server_options"},
      {"table_create", "on_table_create"},
      {"chat", "on_receive_chat"},
      {"force_exit", "on_force_exit"},
      {"update_preference", "on_update_preference"},
      {"pong", "on_server_pong"},
      {"voice_join_info", "on_voice_join_info"},
      {"voice_join_error", "on_voice_join_error"},
      {"voice_leave_ack", "on_voice_leave_ack"},
      {"voice_context_closed", "on_voice_context_closed"},
      {"table_context", "on_table_context"},
  };
  for (const auto& [type, method] : table) {
    SCOPED_TRACE(type);
    RecordingHandler handler;
    EXPECT_TRUE(dispatch_packet(handler, Json{{"type", type}}));
    EXPECT_EQ(handler.calls, std::vector<std::string>{method});
  }
}

TEST(DispatchPacket, HandsOverTheWholePacket) {
  RecordingHandler handler;
  dispatch_packet(handler, *json_text::parse(R"({"text": "hello", "type": "speak", "extra": [1]})"));
  EXPECT_EQ(handler.calls, std::vector<std::string>{"on_server_speak:hello"});
}

TEST(DispatchPacket, DropsWhatNoHandlerTakesSilently) {
  const char* dropped[] = {
      "[]",
      "\"speak\"",
      "42",
      "null",
      "{}",
      R"({"type": 5})",
      R"({"type": null})",
      R"({"type": ["speak"]})",
      R"({"type": {"speak": 1}})",
      R"({"type": "no_such_type"})",
      R"({"type": "Speak"})",
      R"({"type": "speak "})",
      R"({"type": "on_server_speak"})",
      R"({"type": ""})",
  };
  for (const char* text : dropped) {
    SCOPED_TRACE(text);
    RecordingHandler handler;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(dispatch_packet(handler, *json_text::parse(text)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(handler.calls.empty());
  }
}

TEST(DispatchPacket, DropsEverythingWhileTheWindowIsNotShown) {
  RecordingHandler handler;
  handler.shown = false;
  EXPECT_FALSE(dispatch_packet(handler, Json{{"type", "speak"}, {"text", "x"}}));
  EXPECT_TRUE(handler.calls.empty());
}

TEST(DispatchPacket, AHandlerFailureGoesNoFurther) {
  RecordingHandler handler;
  handler.throw_on_speak = true;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(dispatch_packet(handler, Json{{"type", "speak"}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in handling the speak packet: boom\n");
  // The next packet is handled as usual.
  EXPECT_TRUE(dispatch_packet(handler, Json{{"type", "pong"}}));
}

TEST(DispatchPacket, DefaultMethodsTakeAnyPacket) {
  struct Quiet final : PacketHandler {
    bool accepts_packets() const override { return true; }
  } quiet;
  EXPECT_TRUE(dispatch_packet(quiet, Json{{"type", "menu"}, {"items", 3}}));
  quiet.on_connection_lost();
}

}  // namespace
}  // namespace corvanta
