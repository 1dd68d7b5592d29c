#include "client/net/packet_handler.hpp"

#include "client/core/log.hpp"
#include "client/core/stall_watch.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

namespace corvanta {
namespace {

using Method = void (PacketHandler::*)(const Json&);

constexpr std::array<std::pair<std::string_view, Method>, 24> kDispatchTable{{
    {"update_locale", &PacketHandler::on_update_locale},
    {"authorize_success", &PacketHandler::on_authorize_success},
    {"speak", &PacketHandler::on_server_speak},
    {"audio", &PacketHandler::on_server_audio},
    {"menu", &PacketHandler::on_server_menu},
    {"request_input", &PacketHandler::on_server_request_input},
    {"remove_editbox", &PacketHandler::on_server_remove_editbox},
    {"clear_ui", &PacketHandler::on_server_clear_ui},
    {"game_list", &PacketHandler::on_server_game_list},
    {"disconnect", &PacketHandler::on_server_disconnect},
    {"login_failed", &PacketHandler::on_login_failed},
    {"update_options_lists", &PacketHandler::on_update_options_lists},
    {"open_client_options", &PacketHandler::on_open_client_options},
    {"open_server_options", &PacketHandler::on_open_server_options},
    {"table_create", &PacketHandler::on_table_create},
    {"chat", &PacketHandler::on_receive_chat},
    {"force_exit", &PacketHandler::on_force_exit},
    {"update_preference", &PacketHandler::on_update_preference},
    {"pong", &PacketHandler::on_server_pong},
    {"voice_join_info", &PacketHandler::on_voice_join_info},
    {"voice_join_error", &PacketHandler::on_voice_join_error},
    {"voice_leave_ack", &PacketHandler::on_voice_leave_ack},
    {"voice_context_closed", &PacketHandler::on_voice_context_closed},
    {"table_context", &PacketHandler::on_table_context},
}};

Method method_for(std::string_view type) {
  for (const auto& [name, method] : kDispatchTable) {
    if (name == type) return method;
  }
  return nullptr;
}

}  // namespace

bool dispatch_packet(PacketHandler& handler, const Json& packet) {
  if (!packet.is_object()) return false;
  const Json& type = values::member(packet, "type");
  if (!type.is_string()) return false;
  const auto& name = type.get_ref<const std::string&>();
  const Method method = method_for(name);
  if (method == nullptr) return false;
  try {
    if (!handler.accepts_packets()) return false;
    HandlerScope timed([&name] { return "packet " + name; });
    (handler.*method)(packet);
    return true;
  } catch (const std::exception& e) {
    log::print_error("handling the " + name + " packet", e.what());
  } catch (...) {
    log::print_error("handling the " + name + " packet", "unknown error");
  }
  return false;
}

}  // namespace corvanta
