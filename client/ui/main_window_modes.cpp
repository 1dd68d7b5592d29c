// MainWindow: list mode and edit mode, the server's input requests, submitting,
// cancelling and the typing sounds.
#include "client/ui/main_window.hpp"

#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace corvanta {
namespace {
using ui::wx;

// The first of `names` that holds a non-empty text.
std::optional<std::string> first_text(const Json& packet, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const Json& value = values::member(packet, name);
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  }
  return std::nullopt;
}
}  // namespace

void MainWindow::switch_to_edit_mode(const std::string& prompt, EditCallback callback, const std::string& default_value,
                                     bool multiline, bool read_only, std::optional<long long> max_length,
                                     std::optional<std::string> input_id) {
  if (current_mode_ == WindowMode::edit) return;  // the active request stays; the new one is dropped
  const bool move_focus = focus_may_move();
  menu_list_->Hide();
  menu_label_->Hide();
  std::string label = prompt.empty() ? tr("main-edit-label") : prompt;
  edit_label_->SetLabel(wx(label));
  ui::set_accessible_name(edit_input_, label);
  ui::set_accessible_name(edit_input_multiline_, label);

  wxTextCtrl* shown = multiline ? edit_input_multiline_ : edit_input_;
  wxTextCtrl* hidden = multiline ? edit_input_ : edit_input_multiline_;
  hidden->Hide();
  shown->Show();
  shown->Clear();
  edit_max_length_ = (max_length && *max_length > 0) ? max_length : std::nullopt;
  if (!multiline) edit_input_->SetMaxLength(edit_max_length_ ? static_cast<unsigned long>(*edit_max_length_) : 0);
  wxString initial = wx(default_value);
  if (edit_max_length_ && initial.length() > static_cast<std::size_t>(*edit_max_length_)) {
    initial.Truncate(static_cast<std::size_t>(*edit_max_length_));
  }
  shown->ChangeValue(initial);
  edit_multiline_accepted_ = multiline ? initial : wxString();
  shown->SetEditable(!read_only);
  edit_label_->Show();
  _layout_main_panel();
  if (move_focus) shown->SetFocus();
  shown->SelectAll();

  current_mode_ = WindowMode::edit;
  edit_mode_callback_ = std::move(callback);
  current_edit_read_only_ = read_only;
  current_edit_input_id_ = std::move(input_id);
}

void MainWindow::switch_to_list_mode() {
  if (current_mode_ == WindowMode::list) return;
  const bool move_focus = focus_may_move();
  edit_input_->Hide();
  edit_input_multiline_->Hide();
  edit_label_->Hide();
  menu_list_->Show();
  menu_label_->Show();
  _layout_main_panel();
  if (move_focus) menu_list_->SetFocus();
  current_mode_ = WindowMode::list;
  edit_mode_callback_ = nullptr;
  current_edit_input_id_.reset();
  current_edit_read_only_ = false;
  edit_max_length_.reset();
}

bool MainWindow::focus_may_move() const {
  const wxWindow* focused = wxWindow::FindFocus();
  for (wxWindow* control : _get_non_menu_focus_controls()) {
    if (control == focused) return !control->IsShownOnScreen();
  }
  return true;  // nowhere, or on the list or an edit field, which a mode change hides
}

void MainWindow::cancel_edit_mode() {
  bool connected = supervisor_ && supervisor_->connected;
  EditCallback callback = edit_mode_callback_;
  if (connected && current_edit_input_id_) {
    send_packet(packets::escape(Json(*current_edit_input_id_)));
  } else if (callback) {
    callback("");
  }
  switch_to_list_mode();
}

void MainWindow::submit_edit(const std::string& text) {
  EditCallback callback = edit_mode_callback_;
  if (callback) guarded("edit callback", [&] { callback(text); });
  switch_to_list_mode();
}

void MainWindow::on_edit_enter() {
  if (current_mode_ != WindowMode::edit) return;
  submit_edit(values::trim(edit_input_->GetValue().utf8_string()));
}

void MainWindow::on_edit_key_down(wxKeyEvent& event) {
  if (current_mode_ == WindowMode::edit && event.GetKeyCode() == WXK_ESCAPE) {
    guarded("cancel_edit_mode", [this] { cancel_edit_mode(); });
    return;
  }
  event.Skip();
}

void MainWindow::play_typing_sound(int key_code) {
  if (key_code < 32 || key_code > 126) return;
  if (current_edit_read_only_ || !option_flag("interface/play_typing_sounds", true)) return;
  std::uniform_int_distribution<int> pick(1, 4);
  play("typing" + std::to_string(pick(random_)) + ".ogg", 0.5);
}

void MainWindow::on_edit_char(wxKeyEvent& event) {
  play_typing_sound(event.GetKeyCode());
  event.Skip();
}

void MainWindow::on_edit_multiline_char(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    bool modified = event.ShiftDown() || event.ControlDown();
    bool invert = option_flag("interface/invert_multiline_enter_behavior", false);
    bool submits = current_edit_read_only_ || (invert ? modified : !modified);
    if (submits) {
      submit_edit(edit_input_multiline_->GetValue().utf8_string());
    } else if (!multiline_field_full()) {
      edit_input_multiline_->WriteText("\n");
    }
    return;
  }
  // A character that does not fit is refused, as the single-line field does, and
  // makes no typing sound.
  if (key >= 32 && key != WXK_DELETE && key < WXK_START && multiline_field_full()) return;
  play_typing_sound(key);
  event.Skip();
}

bool MainWindow::multiline_field_full() const {
  if (!edit_max_length_) return false;
  long from = 0, to = 0;
  edit_input_multiline_->GetSelection(&from, &to);
  const std::size_t kept = edit_input_multiline_->GetValue().length() - static_cast<std::size_t>(to - from);
  return kept >= static_cast<std::size_t>(*edit_max_length_);
}

void MainWindow::on_edit_multiline_text() {
  // The toolkit limits only single-line fields. An edit that overflows the multi-line
  // one (a paste) is undone whole, so nothing the player had typed is cut off.
  const wxString text = edit_input_multiline_->GetValue();
  if (!edit_max_length_ || text.length() <= static_cast<std::size_t>(*edit_max_length_)) {
    edit_multiline_accepted_ = text;
    return;
  }
  const long caret = edit_input_multiline_->GetInsertionPoint();
  const long overflow = static_cast<long>(text.length() - edit_multiline_accepted_.length());
  edit_input_multiline_->ChangeValue(edit_multiline_accepted_);
  edit_input_multiline_->SetInsertionPoint(
      std::max<long>(0, std::min<long>(caret - overflow, static_cast<long>(edit_multiline_accepted_.length()))));
}

void MainWindow::on_server_request_input(const Json& packet) {
  std::string prompt = tr("input-default-prompt");
  if (values::has(packet, "prompt")) prompt = values::string_or(packet, "prompt");
  std::optional<std::string> input_id = first_text(packet, {"input_id", "id", "menu_id"});
  std::string default_value = values::string_or(packet, "default_value");
  bool multiline = values::flag(packet, "multiline", false);
  bool read_only = values::flag(packet, "read_only", false);
  std::optional<long long> max_length;
  const Json& limit = values::member(packet, "max_length");
  if (!limit.is_null()) max_length = values::whole(limit);
  EditCallback answer = [this, input_id](const std::string& text) { send_packet(packets::editbox(text, input_id)); };
  switch_to_edit_mode(prompt, answer, default_value, multiline, read_only, max_length, input_id);
}

void MainWindow::on_server_remove_editbox(const Json& packet) {
  if (current_mode_ != WindowMode::edit) return;
  std::string wanted = values::string_or(packet, "input_id");
  if (!wanted.empty() && wanted != current_edit_input_id_.value_or("")) return;
  switch_to_list_mode();
}

}  // namespace corvanta
