#pragma once
// The receiving end of the main connection: one method per packet type the server
// sends, plus the report that the connection ended. The main window implements it;
// every method has an empty default so a handler takes only what it needs.
// No wxWidgets here.
// Thread: every method is called on the user-interface thread.

#include "client/core/values.hpp"

namespace corvanta {

class PacketHandler {
 public:
  virtual ~PacketHandler() = default;

  // False once the window is gone or hidden: packets are then dropped.
  virtual bool accepts_packets() const = 0;

  virtual void on_update_locale(const Json& /*packet*/) {}
  virtual void on_authorize_success(const Json& /*packet*/) {}
  virtual void on_server_speak(const Json& /*packet*/) {}
  virtual void on_server_audio(const Json& /*packet*/) {}
  virtual void on_server_menu(const Json& /*packet*/) {}
  virtual void on_server_request_input(const Json& /*packet*/) {}
  virtual void on_server_remove_editbox(const Json& /*packet*/) {}
  virtual void on_server_clear_ui(const Json& /*packet*/) {}
  virtual void on_server_game_list(const Json& /*packet*/) {}
  virtual void on_server_disconnect(const Json& /*packet*/) {}
  virtual void on_login_failed(const Json& /*packet*/) {}
  virtual void on_update_options_lists(const Json& /*packet*/) {}
  virtual void on_open_client_options(const Json& /*packet*/) {}
  virtual void on_open_server_options(const Json& /*packet*/) {}
  virtual void on_table_create(const Json& /*packet*/) {}
  virtual void on_receive_chat(const Json& /*packet*/) {}
  virtual void on_force_exit(const Json& /*packet*/) {}
  virtual void on_update_preference(const Json& /*packet*/) {}
  virtual void on_server_pong(const Json& /*packet*/) {}
  virtual void on_voice_join_info(const Json& /*packet*/) {}
  virtual void on_voice_join_error(const Json& /*packet*/) {}
  virtual void on_voice_leave_ack(const Json& /*packet*/) {}
  virtual void on_voice_context_closed(const Json& /*packet*/) {}
  virtual void on_table_context(const Json& /*packet*/) {}

  // The connection ended without a stop request.
  virtual void on_connection_lost() {}
};

// Calls the handler method for the packet's `type`. Drops, without a message, a
// packet when the handler does not accept packets, a value that is not an object,
// a missing or non-text `type`, and a type no method takes. An exception from the
// handler is reported with print_error and goes no further.
// Returns true when a handler method was called.
bool dispatch_packet(PacketHandler& handler, const Json& packet);

}  // namespace corvanta
