// MainWindow: the history, the option change, the language change and the packet
// handlers that are not about modes or the connection.
#include "client/ui/main_window.hpp"

#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/menu/menu_diff.hpp"
#include "client/menu/menu_focus.hpp"
#include "client/menu/menu_rows.hpp"
#include "client/net/packets.hpp"
#include "client/platform/speech/speech_output.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/history_views.hpp"
#include "client/ui/window_audio.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

namespace corvanta {

void MainWindow::bind_events() {
  edit_input_->Bind(wxEVT_TEXT_ENTER,
                    [this](wxCommandEvent&) { guarded("on_edit_enter", [this] { on_edit_enter(); }); });
  edit_input_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { on_edit_key_down(event); });
  edit_input_multiline_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { on_edit_key_down(event); });
  edit_input_->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) { on_edit_char(event); });
  edit_input_multiline_->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) { on_edit_multiline_char(event); });
  edit_input_multiline_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    on_edit_multiline_text();
    event.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    closing_ = true;
    guarded("on_close", [this] { supervisor_->on_close(); });
    // The session loop reads the reason once the event loop has ended, which may be
    // before the window object is deleted.
    if (outcome_) outcome_->disconnect_reason = supervisor_->disconnect_reason.value_or("");
    event.Skip();
  });
}

// --- history ---------------------------------------------------------------

void MainWindow::add_history(const std::string& text, const std::string& buffer, bool speak_it) {
  std::string name = BufferSystem::normalize_buffer_name(buffer.empty() ? "misc" : buffer);
  buffer_system_.add_item(name, text);
  HistoryDecision decision = buffer_system_.history_decision(name, speak_it);
  if (history_views_) history_views_->add(name, text, decision.show);
  if (decision.speak && speech_) guarded("speak", [&] { speech_->speak(text, false); });
}

void MainWindow::add_history(const std::string& text) { add_history(text, "misc", true); }

void MainWindow::on_server_speak(const Json& packet) {
  std::string text = values::string_or(packet, "text");
  if (text.empty()) return;
  add_history(text, values::string_or(packet, "buffer", "misc"), !values::flag(packet, "muted", false));
}

void MainWindow::on_receive_chat(const Json& packet) {
  std::string convo = values::string_or(packet, "convo");
  std::string sender = values::text(values::member(packet, "sender"));
  std::string message = values::text(values::member(packet, "message"));
  std::string text;
  if (convo == "global") {
    text = tr("chat-global", {{"player", sender}, {"message", message}});
  } else if (convo == "announcement") {
    text = tr("chat-announcement", {{"message", message}});
  } else {
    text = tr("chat-local", {{"player", sender}, {"message", message}});
  }
  bool silent = values::flag(packet, "silent", false);
  if (!silent) play(convo == "local" ? "chatlocal.ogg" : convo == "announcement" ? "notify.ogg" : "chat.ogg", 1.0);
  add_history(text, "chat", !silent);
}

// --- options and language ----------------------------------------------------

bool MainWindow::modify_option_value(const std::string& path, const Json& value, bool create) {
  if (!config_manager_ || server_id_.empty()) return false;
  if (!config_manager_->set_client_option(path, value, create)) report_unsaved_settings();
  set_item_in_dict(client_options_, path, value, create);
  if (supervisor_ && supervisor_->connected) send_packet(packets::set_preference(path, value));
  return true;
}

void MainWindow::_apply_locale_change(const Json& locale) {
  std::string code = locale.is_string() ? values::trim(locale.get<std::string>()) : std::string();
  if (code.empty()) code = "en";
  if (config_manager_) {
    guarded("set_client_option", [&] {
      if (!config_manager_->set_client_option("interface_language", code, true)) report_unsaved_settings();
    });
  }
  if (!client_options_.is_object()) client_options_ = Json::object();
  client_options_["interface_language"] = code;
  Localization::set_locale(code);
  if (menu_list_ != nullptr) _refresh_localized_chrome();
}

void MainWindow::on_update_locale(const Json& packet) { _apply_locale_change(values::member(packet, "locale")); }

void MainWindow::on_update_options_lists(const Json& packet) {
  const Json& languages = values::member(packet, "languages");
  if (languages.is_object()) {
    lang_codes_.clear();
    for (const auto& [code, name] : languages.items()) lang_codes_[code] = values::text(name);
  }
  send_client_options_to_server();
}

// --- screen ------------------------------------------------------------------

void MainWindow::on_server_clear_ui(const Json&) {
  cleanup_voice_chat();
  current_table_context_id_.clear();
  menu_list_->Clear();
  current_menu_id_ = nullptr;
  current_menu_item_ids_.clear();
  if (current_mode_ == WindowMode::edit) switch_to_list_mode();
  stop_all(800);
}

void MainWindow::on_server_game_list(const Json& packet) {
  const Json& games = values::member(packet, "games");
  if (!games.is_array() || games.empty()) {
    add_history("No games available", "misc", true);
    return;
  }
  std::string text = "Available games:\n";
  for (const Json& game : games) {
    for (const char* field : {"id", "name", "type", "players", "max_players"}) {
      if (!values::has(game, field)) {
        log::error("corvanta", std::string("game_list entry without '") + field + "'; the list is dropped");
        return;
      }
    }
    auto shown = [&](const char* field) { return values::text(values::member(game, field)); };
    text += shown("id") + ": " + shown("name") + " (" + shown("type") + ") - " + shown("players") + "/" +
            shown("max_players") + " players\n";
  }
  add_history(text, "misc", true);
}

void MainWindow::on_table_create(const Json& packet) {
  play("notify.ogg", 1.0);
  add_history(values::text(values::member(packet, "host")) + " is hosting " +
                  values::text(values::member(packet, "game")) + ".",
              "system", true);
}

void MainWindow::on_server_audio(const Json& packet) {
  if (sound_) guarded("handle_audio_command", [&] { sound_->handle_audio_command(packet); });
}

// --- menu --------------------------------------------------------------------

void MainWindow::on_server_menu(const Json& packet) {
  if (current_mode_ == WindowMode::edit) return;
  menu::MenuRows rows = menu::read_menu_rows(values::member(packet, "items"));
  std::vector<Json> old_ids = std::move(current_menu_item_ids_);
  current_menu_item_ids_ = rows.ids;
  Json position = values::member(packet, "position");
  const Json& selection_id = values::member(packet, "selection_id");
  if (!selection_id.is_null() && position.is_null()) {
    if (auto index = menu::index_of_id(rows.ids, selection_id)) position = static_cast<long long>(*index);
  }
  const Json& menu_id = values::member(packet, "menu_id");
  if (menu_id == "options_menu") refresh_audio_input_devices();
  bool same_menu = current_menu_id_ == menu_id;
  current_menu_id_ = menu_id;
  if (values::has(packet, "multiletter_enabled") || !same_menu) {
    set_multiletter_navigation(values::flag(packet, "multiletter_enabled", true));
  }
  if (values::has(packet, "escape_behavior") || !same_menu) {
    escape_behavior_ = keys::escape_behavior_from(values::string_or(packet, "escape_behavior", "keybind"));
  }
  set_grid_mode(values::flag(packet, "grid_enabled", false),
                values::whole(values::member(packet, "grid_width")).value_or(1));
  wxWindow* focused = wxWindow::FindFocus();
  bool focus_elsewhere = false;
  for (wxWindow* control : _get_non_menu_focus_controls()) focus_elsewhere = focus_elsewhere || control == focused;
  menu_list_->show_menu(rows, old_ids, same_menu, position, !focus_elsewhere);
}

void MainWindow::set_multiletter_navigation(bool enabled) {
  multiletter_enabled_ = enabled;
  menu_list_->enable_multiletter_navigation(enabled);
}

void MainWindow::set_grid_mode(bool enabled, long long width) { menu_list_->enable_grid_mode(enabled, width); }

void MainWindow::on_menu_activate() {
  int selected = menu_list_->GetSelection();
  if (selected == wxNOT_FOUND) return;
  auto index = static_cast<std::size_t>(selected);
  Json row_id = index < current_menu_item_ids_.size() ? current_menu_item_ids_[index] : Json();
  send_packet(packets::menu_activation(selected + 1, current_menu_id_, row_id));
}

}  // namespace corvanta
