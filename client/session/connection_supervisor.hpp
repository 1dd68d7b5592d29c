#pragma once
// The life of the main window's connection: the first login's five seconds, the
// connection loop sound, the silent reconnect (attempts at 0, 3, 9, 21 s, given up
// after 30 s), the server-requested reconnect (every 3 s, 31 attempts), the server's
// login answer, `disconnect`, `force_exit`, the fatal error box and the window's close.
//
// A rejected login always brings the login dialog back: once `login_failed` arrived,
// a connection loss reported after it is not acted on, and the connection is stopped
// so that none is reported.
//
// Thread: owned by the main window; user-interface thread only. Timer tasks hold a
// weak token and do nothing once the supervisor is gone or the window was closed.

#include "client/core/values.hpp"
#include "client/session/credentials.hpp"
#include "client/session/session_host.hpp"

#include <memory>
#include <optional>
#include <string>

namespace corvanta {

class ConnectionSupervisor {
 public:
  static constexpr std::string_view CONNECTION_AUDIO_ASSET = "connectloop.ogg";
  static constexpr std::string_view CONNECTION_AUDIO_HANDLE = "client:connection";
  static constexpr std::string_view CONNECTION_AUDIO_LAYER = "connection";

  ConnectionSupervisor(SessionHost& host, SessionTimers& timers, const WallClock& clock, Credentials& credentials);
  ~ConnectionSupervisor();
  ConnectionSupervisor(const ConnectionSupervisor&) = delete;
  ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

  // Entry points.
  void auto_connect();
  void on_connection_lost();
  void on_authorize_success(const Json& packet);
  void on_login_failed(const Json& packet);
  void on_server_disconnect(const Json& packet);
  void on_force_exit(const Json& packet);
  void on_close();

  // The window's fields of this concern, public as the window's are.
  bool connected = false;
  bool expecting_reconnect = false;
  bool is_reconnecting = false;
  bool quitting = false;
  std::optional<double> reconnect_start_time;
  double max_silent_reconnect_duration = 30;
  int reconnect_attempts = 0;
  int max_reconnect_attempts = 30;
  std::optional<std::string> disconnect_reason;
  // The voice volume from the stored preferences, for a voice manager made later.
  std::optional<double> pending_voice_volume;

 private:
  void _start_connection_audio();
  void _stop_connection_audio(int fade_ms = 800);
  void _show_connection_error(const std::string& message);
  void _check_connection_timeout();
  void _attempt_silent_reconnect();
  void _check_reconnect_status();
  void _do_reconnect(const std::string& url, const std::string& username, const std::string& password);
  void _apply_preferences(const Json& preferences);
  void _set_option(std::string_view path, Json value);
  void after(int ms, void (ConnectionSupervisor::*step)());
  void after(int ms, std::function<void()> task);
  void leave_voice_and_table();
  void close_window();

  SessionHost& host_;
  SessionTimers& timers_;
  const WallClock& clock_;
  Credentials& credentials_;
  bool login_rejected_ = false;
  bool window_closed_ = false;  // closed here or by the player: pending timers stop
  // Seconds before the next silent reconnect: 1, doubling up to 10 s.
  double _reconnect_delay = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanta
