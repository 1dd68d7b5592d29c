// MainWindow: the keyboard. The frame's key hook turns game keys pressed in the menu
// list into `keybind` packets and applies the menu's Escape behaviour; the rules are
// keys::decide_key, this file reads the event and carries the decision out. Also the
// accelerator tables' swap on the menu list's focus, the focus shortcuts, the
// shortcuts that ask the server for a global menu, and the ping.
#include "client/ui/main_window.hpp"

#include "client/core/log.hpp"
#include "client/keys/key_decisions.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/window_audio.hpp"

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <exception>

namespace corvanta {
namespace {

keys::Key key_of(int code) {
  switch (code) {
    case WXK_UP:
      return keys::Key::up;
    case WXK_DOWN:
      return keys::Key::down;
    case WXK_LEFT:
      return keys::Key::left;
    case WXK_RIGHT:
      return keys::Key::right;
    case WXK_F1:
      return keys::Key::f1;
    case WXK_F2:
      return keys::Key::f2;
    case WXK_F3:
      return keys::Key::f3;
    case WXK_F4:
      return keys::Key::f4;
    case WXK_ESCAPE:
      return keys::Key::escape;
    case WXK_BACK:
      return keys::Key::backspace;
    case WXK_SPACE:
      return keys::Key::space;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return keys::Key::enter;
    default:
      break;
  }
  if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) return keys::Key::letter;
  if (code >= '0' && code <= '9') return keys::Key::digit;
  return keys::Key::other;
}

keys::KeyPress key_press_from(const wxKeyEvent& event) {
  keys::KeyPress press;
  const int code = event.GetKeyCode();
  press.key = key_of(code);
  if (press.key == keys::Key::letter) press.character = static_cast<char>(code >= 'a' ? code - 'a' + 'A' : code);
  if (press.key == keys::Key::digit) press.character = static_cast<char>(code);
  press.control = event.ControlDown();
  press.alt = event.AltDown();
  press.shift = event.ShiftDown();
  return press;
}

}  // namespace

void MainWindow::bind_keyboard() {
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) { on_char_hook(event); });
  menu_list_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    on_menu_focus();
    event.Skip();
  });
  menu_list_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    on_menu_unfocus();
    event.Skip();
  });
  chat_input_->Bind(wxEVT_TEXT_ENTER,
                    [this](wxCommandEvent&) { guarded("on_chat_enter", [this] { on_chat_enter(); }); });
}

void MainWindow::on_menu_focus() { SetAcceleratorTable(accel_table_with_buffers_); }
void MainWindow::on_menu_unfocus() { SetAcceleratorTable(accel_table_without_buffers_); }

// --- the key hook --------------------------------------------------------------

keys::HookState MainWindow::hook_state() const {
  const wxWindow* focused = wxWindow::FindFocus();
  keys::HookState state;
  if (focused == menu_list_) {
    state.focus = keys::Focus::menu_list;
  } else if (dynamic_cast<const wxTextCtrl*>(focused) != nullptr) {
    state.focus = keys::Focus::text_field;
  } else {
    state.focus = keys::Focus::elsewhere;
  }
  state.edit_mode = current_mode_ == WindowMode::edit;
  state.menu_empty = menu_list_->IsEmpty();
  state.type_ahead = multiletter_enabled_;
  state.escape = escape_behavior_;
  state.main_menu = current_menu_id_ == "main_menu";
  state.connected = supervisor_ && supervisor_->connected;
  return state;
}

void MainWindow::on_char_hook(wxKeyEvent& event) {
  // Nothing here waits: a decision, at most one packet handed to the connection
  // thread and one sound started.
  try {
    const keys::HookDecision decision = keys::decide_key(key_press_from(event), hook_state());
    switch (decision.action) {
      case keys::HookAction::pass_on:
        break;
      case keys::HookAction::consume:
        return;
      case keys::HookAction::send_keybind:
        send_keybind(decision.key_name, event);
        return;
      case keys::HookAction::select_last_option:
        select_last_option();
        return;
      case keys::HookAction::send_escape:
        send_packet(packets::escape(current_menu_id_.is_string() ? current_menu_id_ : Json()));
        return;
    }
  } catch (const std::exception& error) {
    log::print_error("on_char_hook", error.what());  // the key goes on as if unhandled
  }
  event.Skip();
}

void MainWindow::send_keybind(const std::string& name, const wxKeyEvent& event) {
  const int selected = menu_list_->GetSelection();
  std::optional<long long> index;
  Json row_id;
  if (selected != wxNOT_FOUND) {
    index = selected + 1;
    const auto row = static_cast<std::size_t>(selected);
    if (row < current_menu_item_ids_.size()) row_id = current_menu_item_ids_[row];
  }
  send_packet(
      packets::keybind(name, event.ControlDown(), event.AltDown(), event.ShiftDown(), current_menu_id_, index, row_id));
}

void MainWindow::select_last_option() {
  const auto count = static_cast<long long>(menu_list_->GetCount());
  if (sound_) guarded("play_menuenter", [this] { sound_->play_menuenter(); });
  const auto last = static_cast<std::size_t>(count - 1);
  const Json row_id = last < current_menu_item_ids_.size() ? current_menu_item_ids_[last] : Json();
  send_packet(packets::menu_last_option(count, current_menu_id_, row_id));
}

// --- focus shortcuts -------------------------------------------------------------

void MainWindow::on_focus_menu() {
  // In edit mode the edit field stands where the list was.
  if (current_mode_ == WindowMode::edit) {
    (edit_input_multiline_->IsShown() ? edit_input_multiline_ : edit_input_)->SetFocus();
    return;
  }
  menu_list_->SetFocus();
}

void MainWindow::on_focus_chat() { chat_input_->SetFocus(); }
void MainWindow::on_focus_history() { history_text_->SetFocus(); }

// --- shortcuts that ask the server for a menu ------------------------------------

bool MainWindow::prepare_menu_shortcut(keys::MenuShortcut shortcut) {
  // When the shortcut may not act, it does nothing at all, not even move the focus.
  if (!keys::menu_shortcut_allowed(shortcut, supervisor_ && supervisor_->connected, current_menu_id_)) return false;
  // The answer is a menu; in edit mode the player's typing stays where it is.
  if (current_mode_ != WindowMode::edit) menu_list_->SetFocus();
  return true;
}

void MainWindow::on_list_online() {
  if (prepare_menu_shortcut(keys::MenuShortcut::list_online)) send_packet(packets::list_online());
}

void MainWindow::on_list_online_with_games() {
  if (prepare_menu_shortcut(keys::MenuShortcut::list_online_with_games)) send_packet(packets::list_online_with_games());
}

void MainWindow::on_open_friends_hub() {
  if (prepare_menu_shortcut(keys::MenuShortcut::friends_hub)) send_packet(packets::open_friends_hub());
}

void MainWindow::on_open_admin_menu() {
  if (prepare_menu_shortcut(keys::MenuShortcut::admin_menu)) send_packet(packets::open_admin_menu());
}

void MainWindow::on_open_options() {
  if (!prepare_menu_shortcut(keys::MenuShortcut::options)) return;
  // The options menu offers the microphones, so the server hears of them first: read
  // afresh on a worker, as the player asked, and the request follows once they are in.
  request_audio_input_devices(voice::InputDeviceListing::Need::read_now,
                              [this] { send_packet(packets::open_options()); });
}

// --- ping --------------------------------------------------------------------------

void MainWindow::on_ping() {
  // Offline the packet is dropped and the time waits for a pong that does not come.
  ping_start_time_ = std::chrono::steady_clock::now();
  play("pingstart.ogg", 1.0);
  send_packet(packets::ping());
}

void MainWindow::on_server_pong(const Json&) {
  if (!ping_start_time_) return;
  const long long milliseconds = keys::ping_milliseconds(std::chrono::steady_clock::now() - *ping_start_time_);
  ping_start_time_.reset();
  play("pingstop.ogg", 1.0);
  speak(tr("main-ping-result", {{"value", milliseconds}}), false);
}

}  // namespace corvanta
