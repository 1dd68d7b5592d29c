// MainWindow: browsing the message buffers without leaving the menu (buffer and
// message moves, muting a buffer and keeping the muted set in preferences.json) and
// the two chat mute options.
#include "client/ui/main_window.hpp"

#include "client/buffers/preferences_file.hpp"
#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"
#include "client/l10n/localization.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/history_views.hpp"

#include <wx/textctrl.h>

#include <exception>

namespace corvanta {

std::string MainWindow::_get_localized_buffer_name(const std::string& name) const {
  const std::string normalised = BufferSystem::normalize_buffer_name(name);
  const std::string key = "buffer-name-" + normalised;
  std::string shown = tr("buffer-name-" + normalised);
  return shown != key ? shown : normalised;
}

void MainWindow::_refresh_history_text_from_current_buffer() {
  if (!history_views_) return;
  const std::string viewed = buffer_system_.get_current_buffer_name();
  const bool empty = viewed.empty() || buffer_system_.is_effectively_muted(viewed);
  const bool reading = wxWindow::FindFocus() == history_text_;
  // The buffer's own control holds its whole text already: nothing is refilled.
  if (!history_views_->show(viewed, empty)) return;
  history_text_ = history_views_->shown();
  history_text_->SetInsertionPointEnd();
  _sync_chat_area_tab_order();
  if (reading) history_text_->SetFocus();
}

void MainWindow::announce_current_buffer() {
  const BufferInfo info = buffer_system_.get_buffer_info();
  const std::string status = buffer_system_.is_muted(info.name) ? tr("main-status-muted-suffix") : std::string();
  speak(tr("main-buffer-info", {{"name", _get_localized_buffer_name(info.name)},
                                {"status", status},
                                {"count", static_cast<long long>(info.count)}}),
        true);
}

void MainWindow::move_to_buffer(void (BufferSystem::*move)()) {
  (buffer_system_.*move)();
  _refresh_history_text_from_current_buffer();
  announce_current_buffer();
}

void MainWindow::on_prev_buffer() { move_to_buffer(&BufferSystem::previous_buffer); }
void MainWindow::on_next_buffer() { move_to_buffer(&BufferSystem::next_buffer); }
void MainWindow::on_first_buffer() { move_to_buffer(&BufferSystem::first_buffer); }
void MainWindow::on_last_buffer() { move_to_buffer(&BufferSystem::last_buffer); }

void MainWindow::move_in_viewed_buffer(const char* direction) {
  buffer_system_.move_in_buffer(direction);
  const auto message = buffer_system_.get_current_item();
  speak(message ? message->text : tr("main-buffer-empty"), true);
}

void MainWindow::on_older_message() { move_in_viewed_buffer("older"); }
void MainWindow::on_newer_message() { move_in_viewed_buffer("newer"); }
void MainWindow::on_oldest_message() { move_in_viewed_buffer("oldest"); }
void MainWindow::on_newest_message() { move_in_viewed_buffer("newest"); }

void MainWindow::on_buffer_mute_toggle() {
  const std::string viewed = buffer_system_.get_current_buffer_name();
  if (viewed.empty()) return;
  buffer_system_.toggle_mute(viewed);
  const std::string trouble = _save_muted_buffers();
  _refresh_history_text_from_current_buffer();
  const bool muted = buffer_system_.is_muted(viewed);
  speak(tr("main-buffer-status", {{"name", _get_localized_buffer_name(viewed)},
                                  {"status", muted ? tr("main-status-muted") : tr("main-status-unmuted")}}),
        true);
  if (!trouble.empty()) speak(trouble, false);
}

std::string MainWindow::_save_muted_buffers() {
  // The muted set in memory holds until the window closes either way; the player is told
  // when it will not outlast this run, or when an unreadable file was kept aside.
  PreferencesSave save;
  guarded("saving preferences.json",
          [&] { save = save_muted_buffers(preferences_path_, buffer_system_.get_muted_buffers()); });
  if (!save.written) return tr("main-preferences-not-saved");
  if (save.kept_aside) return tr("main-preferences-kept-aside", {{"path", path_to_utf8(*save.kept_aside)}});
  return "";
}

void MainWindow::toggle_chat_mute(const std::string& path, const std::string& scope) {
  if (!config_manager_ || server_id_.empty()) return;
  // Stored first, so that what the player hears is what was kept. A store that fails
  // (a hand-edited settings file whose `social` is no map) is said, and the key
  // handler goes on.
  try {
    modify_option_value(path, !option_flag(path, false), true);
  } catch (const std::exception& error) {
    log::print_error("toggle_chat_mute", error.what());
    speak(tr("main-chat-mute-failed", {{"scope", scope}}), false);
    return;
  }
  const bool muted = option_flag(path, false);
  speak(
      tr("main-chat-mute-status",
         {{"scope", scope}, {"status", muted ? tr("main-chat-mute-state-muted") : tr("main-chat-mute-state-unmuted")}}),
      false);
}

void MainWindow::on_toggle_table_chat() { toggle_chat_mute("social/mute_table_chat", tr("main-chat-scope-table")); }
void MainWindow::on_toggle_global_chat() { toggle_chat_mute("social/mute_global_chat", tr("main-chat-scope-global")); }

}  // namespace corvanta
