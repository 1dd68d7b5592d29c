#pragma once
// A packet handler for connection tests: writes down, on the user-interface thread,
// each packet's type (with the text of `speak` packets) and each lost connection.
// Thread: the thread that pumps the dispatcher.

#include "client/net/packet_handler.hpp"

#include <string>
#include <vector>

namespace corvanta::testing {

class RecordingHandler final : public PacketHandler {
 public:
  bool shown = true;
  std::vector<std::string> events;  // "speak:text", "login_failed", ..., "lost"

  bool accepts_packets() const override { return shown; }
  void on_server_speak(const Json& p) override { events.push_back("speak:" + values::string_or(p, "text")); }
  void on_login_failed(const Json&) override { events.push_back("login_failed"); }
  void on_authorize_success(const Json&) override { events.push_back("authorize_success"); }
  void on_receive_chat(const Json&) override { events.push_back("chat"); }
  void on_server_menu(const Json&) override { events.push_back("menu"); }
  void on_connection_lost() override { events.push_back("lost"); }

  bool saw(const std::string& event) const {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
};

}  // namespace corvanta::testing
