#include "client/session/connection_supervisor.hpp"

#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/identity/identity.hpp"
#include "client/l10n/localization.hpp"
#include "client/session/login_failure.hpp"

#include <chrono>
#include <exception>

namespace corvanta {

using identity::get_release_download_url;
using identity::VERSION;

namespace {

// A stored volume percentage read as a whole number, clamped to 10..100.
long long volume_percent(const Json& value, long long fallback) {
  return values::bounded_whole(value, 10, 100, fallback);
}

// Music and ambience volumes are stored as received; a value that is not a number
// applies as the engine's own default for that volume.
double as_fraction(const Json& value, double fallback) {
  const auto percent = values::number(value);
  return percent ? *percent / 100.0 : fallback;
}

bool non_empty_object(const Json& value) { return value.is_object() && !value.empty(); }

}  // namespace

double SystemWallClock::now_seconds() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

ConnectionSupervisor::ConnectionSupervisor(SessionHost& host, SessionTimers& timers, const WallClock& clock,
                                           Credentials& credentials)
    : host_(host), timers_(timers), clock_(clock), credentials_(credentials) {}

ConnectionSupervisor::~ConnectionSupervisor() { *alive_ = false; }

void ConnectionSupervisor::after(int ms, std::function<void()> task) {
  std::weak_ptr<bool> token = alive_;
  timers_.after(std::chrono::milliseconds(ms), [this, token, task = std::move(task)] {
    const auto alive = token.lock();
    if (!alive || !*alive) return;
    try {
      if (window_closed_) return;
      task();
    } catch (const std::exception& error) {
      log::print_error("connection supervision timer", error.what());
    }
  });
}

void ConnectionSupervisor::after(int ms, void (ConnectionSupervisor::*step)()) {
  after(ms, [this, step] { (this->*step)(); });
}

void ConnectionSupervisor::leave_voice_and_table() {
  host_.cleanup_voice_chat();
  host_.reset_table_context();
}

void ConnectionSupervisor::close_window() {
  window_closed_ = true;
  host_.close_window();
}

void ConnectionSupervisor::_start_connection_audio() {
  if (host_.has_managed_audio(CONNECTION_AUDIO_HANDLE, CONNECTION_AUDIO_ASSET)) return;
  host_.play_looping_music(CONNECTION_AUDIO_ASSET, CONNECTION_AUDIO_HANDLE, CONNECTION_AUDIO_LAYER);
}

void ConnectionSupervisor::_stop_connection_audio(int fade_ms) { host_.stop_music(CONNECTION_AUDIO_HANDLE, fade_ms); }

void ConnectionSupervisor::auto_connect() {
  if (credentials_.username.empty()) credentials_.username = "Guest";
  if (credentials_.server_url.empty()) credentials_.server_url = CORVANTA_FALLBACK_SERVER_URL;
  _start_connection_audio();
  host_.add_history(tr("main-connecting-to", {{"url", credentials_.server_url}}));
  if (host_.connect(credentials_.server_url, credentials_.username, credentials_.password, std::string(VERSION))) {
    host_.add_history(tr("main-connecting-as", {{"username", credentials_.username}}));
    after(5000, &ConnectionSupervisor::_check_connection_timeout);
  } else {
    _show_connection_error(tr("main-connection-failed"));
  }
}

void ConnectionSupervisor::_check_connection_timeout() {
  if (quitting || login_rejected_) return;
  if (!connected && !expecting_reconnect && !is_reconnecting) _show_connection_error(tr("main-connection-timeout"));
}

void ConnectionSupervisor::on_connection_lost() {
  if (quitting || login_rejected_ || window_closed_) return;
  if (host_.manager_connected()) return;
  leave_voice_and_table();
  connected = false;
  host_.forget_menu_id();
  if (disconnect_reason) {
    _show_connection_error(tr("main-disconnected"));
    return;
  }
  if (expecting_reconnect) return;
  if (is_reconnecting) return;
  host_.stop_all(0);
  _start_connection_audio();
  is_reconnecting = true;
  reconnect_start_time = clock_.now_seconds();
  host_.speak(tr("main-attempting-reconnect"), true);
  _attempt_silent_reconnect();
}

void ConnectionSupervisor::_attempt_silent_reconnect() {
  if (!is_reconnecting || quitting) return;
  if (reconnect_start_time && clock_.now_seconds() - *reconnect_start_time > max_silent_reconnect_duration) {
    is_reconnecting = false;
    _show_connection_error(tr("main-connection-timeout"));
    return;
  }
  if (credentials_.server_url.empty() || credentials_.username.empty()) return;
  host_.connect(credentials_.server_url, credentials_.username, credentials_.password, std::string(VERSION));
  after(static_cast<int>(_reconnect_delay * 1000), &ConnectionSupervisor::_check_reconnect_status);
}

void ConnectionSupervisor::_check_reconnect_status() {
  if (!is_reconnecting || quitting) return;
  if (host_.manager_connected()) {
    is_reconnecting = false;
    connected = true;
    host_.speak(tr("main-connected"), true);
    return;
  }
  _reconnect_delay = std::min(_reconnect_delay * 2, 10.0);
  after(static_cast<int>(_reconnect_delay * 1000), &ConnectionSupervisor::_attempt_silent_reconnect);
}

void ConnectionSupervisor::_do_reconnect(const std::string& url, const std::string& username,
                                         const std::string& password) {
  if (quitting) return;
  ++reconnect_attempts;
  auto give_up = [this] {
    expecting_reconnect = false;
    reconnect_attempts = 0;
    host_.speak(tr("main-reconnect-failed"), false);
    close_window();
  };
  if (connected) {
    expecting_reconnect = false;
    reconnect_attempts = 0;
    return;
  }
  if (reconnect_attempts > max_reconnect_attempts) {
    give_up();
    return;
  }
  host_.add_history(tr("main-reconnecting-as-attempt", {{"username", username}, {"attempt", reconnect_attempts}}));
  _start_connection_audio();
  host_.disconnect();
  const auto next = [this, url, username, password] { _do_reconnect(url, username, password); };
  if (host_.connect(url, username, password, std::string(VERSION)) || host_.is_connecting()) {
    after(3000, next);
  } else {
    give_up();
  }
}

void ConnectionSupervisor::on_server_disconnect(const Json& packet) {
  leave_voice_and_table();
  if (values::truth(values::member(packet, "reconnect"))) {
    expecting_reconnect = true;
    host_.speak(tr("main-reconnecting-in-3s"), false);
    after(3000, [this] {
      if (quitting || credentials_.server_url.empty() || credentials_.username.empty()) return;
      host_.speak(tr("main-reconnecting"), false);
      _do_reconnect(credentials_.server_url, credentials_.username, credentials_.password);
    });
    return;
  }
  std::string reason = values::string_or(packet, "reason");
  if (reason == "exit") {
    quitting = true;
    host_.speak(tr("goodbye"), true);
    after(1000, [this] { host_.destroy_and_exit(); });
    return;
  }
  const std::string logged_out = tr("logged-out");
  if (reason == "logged-out") reason = logged_out;
  disconnect_reason = reason;
  quitting = true;
  is_reconnecting = false;
  expecting_reconnect = false;
  if (reason != logged_out) host_.speak(tr("main-disconnected"), false);
  if (!reason.empty()) host_.speak(reason, false);
  _show_connection_error(tr("main-disconnected"));
}

void ConnectionSupervisor::on_force_exit(const Json& /*packet*/) {
  quitting = true;
  try {
    host_.speak(tr("goodbye"), true);
  } catch (...) {
    // Speech failing must not keep the program alive.
  }
  SessionHost& host = host_;
  // Not tied to this object's life: the process ends whatever happens meanwhile.
  timers_.after(std::chrono::milliseconds(1000), [&host] { host.exit_process_now(); });
}

void ConnectionSupervisor::_show_connection_error(const std::string& message) {
  quitting = true;
  is_reconnecting = false;
  leave_voice_and_table();
  host_.stop_all(800);
  std::string text = message;
  if (disconnect_reason && !disconnect_reason->empty()) text += "\n\n" + *disconnect_reason;
  text += "\n\n" + tr("common-app-closing");
  host_.show_error_box(tr("main-connection-error-title"), text);
  host_.destroy_and_exit();
}

void ConnectionSupervisor::on_login_failed(const Json& packet) {
  const std::string reason = values::string_or(packet, "reason");
  std::string message = get_login_failure_message(reason);
  if (is_credential_error(reason)) {
    if (!credentials_.account_id.empty() && !credentials_.server_id.empty() && credentials_.config_manager) {
      AccountChanges changes;
      changes.auto_login = false;
      credentials_.config_manager->update_account(credentials_.server_id, credentials_.account_id, changes);
    }
    message += " " + tr("auth-auto-login-disabled");
  }
  disconnect_reason = message;
  login_rejected_ = true;
  is_reconnecting = false;
  expecting_reconnect = false;
  leave_voice_and_table();
  host_.stop_all(0);
  host_.disconnect();  // the server's close that follows must not be reported as a loss
  close_window();
}

void ConnectionSupervisor::on_authorize_success(const Json& packet) {
  const Json& name = values::member(packet, "username");
  if (name.is_string() && !name.get_ref<const std::string&>().empty()) {
    const std::string previous = credentials_.username;
    credentials_.username = name.get<std::string>();
    if (credentials_.username != previous && credentials_.config_manager && !credentials_.server_id.empty() &&
        !credentials_.account_id.empty()) {
      AccountChanges changes;
      changes.username = credentials_.username;
      credentials_.config_manager->update_account(credentials_.server_id, credentials_.account_id, changes);
    }
  }
  if (values::truth(values::member(packet, "reset_ui"))) host_.clear_ui();
  if (is_reconnecting || expecting_reconnect) {
    is_reconnecting = false;
    expecting_reconnect = false;
    reconnect_attempts = 0;
    _reconnect_delay = 1;
  }
  connected = true;
  // A version sent as a number is still shown; only a missing one is "unknown".
  const Json& version_field = values::member(packet, "version");
  const std::string server_version = version_field.is_null() ? std::string("unknown") : values::text(version_field);
  const std::string locale = values::string_or(packet, "locale", "en");

  const Json& voice = values::member(packet, "voice");
  host_.apply_voice_capability(non_empty_object(voice) ? voice
                                                       : Json{{"enabled", false}, {"provider", ""}, {"url", ""}});
  host_.apply_locale(locale);
  const Json& preferences = values::member(packet, "preferences");
  if (non_empty_object(preferences)) _apply_preferences(preferences);
  host_.reload_client_options();
  host_.refresh_audio_input_devices();
  _stop_connection_audio(800);

  const Json& update_info = values::member(packet, "update_info");
  const Json& offered = values::member(update_info, "version");
  if (non_empty_object(update_info) && offered.is_string() && !offered.get_ref<const std::string&>().empty() &&
      offered.get_ref<const std::string&>() != VERSION) {
    const std::string url = get_release_download_url(update_info);
    if (url.empty()) {
      const std::string version = offered.get<std::string>();
      after(0, [this, version] { host_.show_update_unavailable(version); });
    } else {
      Json offer = update_info;
      offer["url"] = url;
      after(0, [this, offer] { host_.prompt_update(offer); });
    }
    return;
  }
  const Json& sounds_info = values::member(packet, "sounds_info");
  if (non_empty_object(sounds_info)) {
    Json info = sounds_info;
    after(0, [this, info] { host_.check_sounds_update(info); });
  }
  host_.add_history(tr("main-connected-version", {{"version", server_version}}));
}

void ConnectionSupervisor::_set_option(std::string_view path, Json value) {
  if (!credentials_.config_manager) return;
  try {
    if (!credentials_.config_manager->set_client_option(KeyPath(path), std::move(value), true)) {
      host_.report_unsaved_settings();
    }
  } catch (const std::exception& error) {
    log::print_error("storing the option " + std::string(path), error.what());
  }
}

void ConnectionSupervisor::_apply_preferences(const Json& preferences) {
  auto present = [&](std::string_view key) { return values::has(preferences, key); };
  auto get = [&](std::string_view key) -> const Json& { return values::member(preferences, key); };
  if (present("music_volume")) {
    _set_option("audio/music_volume", get("music_volume"));
    host_.set_music_volume(as_fraction(get("music_volume"), 0.2));
  }
  if (present("sound_volume")) {
    const long long percent = volume_percent(get("sound_volume"), 100);
    _set_option("audio/sound_volume", percent);
    host_.set_sound_volume(static_cast<double>(percent) / 100.0);
  }
  if (present("ambience_volume")) {
    _set_option("audio/ambience_volume", get("ambience_volume"));
    host_.set_ambience_volume(as_fraction(get("ambience_volume"), 0.3));
  }
  if (present("voice_volume")) {
    const long long percent = volume_percent(get("voice_volume"), 80);
    _set_option("audio/voice_volume", percent);
    pending_voice_volume = static_cast<double>(percent) / 100.0;
    host_.set_voice_volume(*pending_voice_volume);
  }
  const std::pair<std::string_view, std::string_view> stored_as_received[] = {
      {"desktop_audio_input_device_id", "audio/input_device_id"},
      {"desktop_audio_input_device_name", "audio/input_device_name"},
      {"mute_global_chat", "social/mute_global_chat"},
      {"mute_table_chat", "social/mute_table_chat"},
      {"play_typing_sounds", "interface/play_typing_sounds"},
      {"invert_multiline_enter_behavior", "interface/invert_multiline_enter_behavior"},
      {"clear_kept_on_roll", "game/clear_kept_on_roll"},
  };
  for (const auto& [member, path] : stored_as_received) {
    if (present(member)) _set_option(path, get(member));
  }
}

void ConnectionSupervisor::on_close() {
  window_closed_ = true;
  try {
    host_.shutdown_voice();
  } catch (...) {
    // A voice shutdown that fails must not keep the window open.
  }
}

}  // namespace corvanta
