// MainWindow: construction, the controls and their layout, accessible names, the
// focus order and relabelling after a change of language.
#include "client/ui/main_window.hpp"

#include "client/buffers/preferences_file.hpp"
#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/core/stall_watch.hpp"
#include "client/identity/identity.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/network_manager.hpp"
#include "client/platform/speech/speech_output.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/history_views.hpp"
#include "client/ui/worker_wait.hpp"
#include "client/ui/window_audio.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <exception>
#include <utility>
#include <vector>

namespace corvanta {
namespace {
using ui::wx;
}  // namespace

MainWindow::MainWindow(Credentials given, std::shared_ptr<UiDispatcher> ui, std::shared_ptr<WindowOutcome> outcome)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(WINDOW_WIDTH, WINDOW_HEIGHT)),
      ui_(std::move(ui)),
      outcome_(std::move(outcome)) {
  SetName("main_window");
  SetTitle(wx(window_title()));
  SetMinSize(wxSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT));
  credentials_ = std::move(given);
  server_id_ = credentials_.server_id;
  config_manager_ = credentials_.config_manager;
  if (config_manager_) {
    // The disk is never waited for on this thread; a write that fails later is told.
    std::shared_ptr<bool> open = voice_reports_.open;
    std::shared_ptr<UiDispatcher> dispatcher = ui_;
    config_manager_->write_in_background([this, dispatcher, open](const std::string&) {
      dispatcher->post([this, open] {
        if (*open && !closing_) report_unsaved_settings();
      });
    });
    config_manager_->run_keyring_calls_with(ui::keyring_call_off_the_loop);
  }
  // The window goes on without sound when the output cannot open.
  speech_ = make_speech_output();
  sound_ = make_window_audio();
  // The player's stored levels hold from the first sound on (voice playback takes its
  // level once its manager is made, below).
  if (config_manager_ && !server_id_.empty()) {
    client_options_ = config_manager_->get_client_options();
    _apply_client_audio_options();
  }
  play("open.ogg", 1.0);
  network_ = std::make_unique<net::NetworkManager>(*this, *ui_);
  supervisor_ = std::make_unique<ConnectionSupervisor>(*this, *this, clock_, credentials_);
  // Voice chat's manager, with its reports posted to this window.
  create_voice_manager();
  // The client options read above: now voice playback takes its level.
  if (config_manager_ && !server_id_.empty()) _apply_client_audio_options();
  current_mode_ = WindowMode::list;
  for (const char* name : {"all", "chat", "game", "system", "misc"}) buffer_system_.create_buffer(name);
  _load_preferences();
  build_controls();
  _apply_accessibility_labels();
  _sync_chat_area_tab_order();
  _layout_main_panel();
  // The menu is where the player starts, also where no window manager gives a new
  // window the focus.
  menu_list_->SetFocus();
  ui::focus_when_shown(this, menu_list_);
  bind_events();
  bind_voice_controls();
  build_accelerator_tables();
  bind_keyboard();
  // The languages the options dialog offers until the server sends its own list.
  lang_codes_ = {{"en", "English"}, {"vi", "Vietnamese"}, {"es", "Spanish"}};
  supervisor_->auto_connect();
}

MainWindow::~MainWindow() {
  closing_ = true;
  if (outcome_ && supervisor_) outcome_->disconnect_reason = supervisor_->disconnect_reason.value_or("");
  // The connection goes first, so that nothing it posts reaches a half-destroyed window.
  network_.reset();
  supervisor_.reset();
  for (auto& timer : timers_) timer->Stop();
}

std::string MainWindow::window_title() const {
  return tr("main-window-title", {{"version", std::string(identity::VERSION)}});
}

void MainWindow::build_controls() {
  panel_ = new wxPanel(this, wxID_ANY);
  menu_label_ = new wxStaticText(panel_, wxID_ANY, wx(tr("main-menu-label")));
  menu_list_ = new ui::MenuList(panel_, sound_ ? sound_->engine() : nullptr, wxLB_SINGLE | wxWANTS_CHARS);
  menu_list_->SetMinSize(wxSize(MENU_MIN_WIDTH, -1));
  edit_label_ = new wxStaticText(panel_, wxID_ANY, wx(tr("main-edit-label")));
  edit_input_ = new wxTextCtrl(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  edit_input_multiline_ =
      new wxTextCtrl(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_DONTWRAP);
  chat_label_ = new wxStaticText(panel_, wxID_ANY, wx(tr("main-chat-label")));
  chat_input_ = new wxTextCtrl(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  voice_label_ = new wxStaticText(panel_, wxID_ANY, wx(tr("main-voice-label")));
  voice_join_button_ = new wxButton(panel_, wxID_ANY, wx(tr("voice-chat-join")));
  voice_leave_button_ = new wxButton(panel_, wxID_ANY, wx(tr("voice-chat-leave")));
  voice_mic_checkbox_ = new wxCheckBox(panel_, wxID_ANY, wx(tr("voice-chat-mic")));
  history_label_ = new wxStaticText(panel_, wxID_ANY, wx(tr("main-history-label")));

  edit_label_->Hide();
  edit_input_->Hide();
  edit_input_multiline_->Hide();
  voice_leave_button_->Hide();
  voice_mic_checkbox_->Hide();

  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(menu_label_, 0, wxALL, 4);
  left->Add(menu_list_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  left->Add(edit_label_, 0, wxALL, 4);
  left->Add(edit_input_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  left->Add(edit_input_multiline_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  left->SetMinSize(wxSize(MENU_MIN_WIDTH, -1));

  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(chat_label_, 0, wxALL, 4);
  right->Add(chat_input_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  right->Add(voice_label_, 0, wxLEFT | wxRIGHT | wxTOP, 4);
  auto* voice_row = new wxBoxSizer(wxHORIZONTAL);
  voice_row->Add(voice_join_button_, 0, wxRIGHT, 4);
  voice_row->Add(voice_leave_button_, 0, wxRIGHT, 4);
  voice_row->Add(voice_mic_checkbox_, 0, wxALIGN_CENTER_VERTICAL);
  right->Add(voice_row, 0, wxALL, 4);
  right->Add(history_label_, 0, wxLEFT | wxRIGHT | wxTOP, 4);
  auto* history_place = new wxBoxSizer(wxVERTICAL);
  right->Add(history_place, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  history_views_ = std::make_unique<ui::HistoryViews>(
      panel_, history_place, [](wxTextCtrl& control) { ui::set_accessible_name(&control, tr("main-history-label")); });
  history_text_ = history_views_->shown();

  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  columns->Add(left, 0, wxEXPAND | wxALL, 4);
  columns->Add(right, 1, wxEXPAND | wxALL, 4);
  panel_->SetSizer(columns);
}

void MainWindow::build_accelerator_tables() {
  // Every shortcut of the window. The buffer keys are plain printable keys, so they
  // are installed only while the menu list has the focus and type normally elsewhere.
  struct Shortcut {
    int flags;
    int key;
    void (MainWindow::*handler)();
    bool buffer_key;
  };
  static const Shortcut shortcuts[] = {
      {wxACCEL_ALT, 'M', &MainWindow::on_focus_menu, false},
      {wxACCEL_ALT, 'C', &MainWindow::on_focus_chat, false},
      {wxACCEL_ALT, 'H', &MainWindow::on_focus_history, false},
      {wxACCEL_ALT, 'V', &MainWindow::on_voice_toggle, false},
      {wxACCEL_ALT | wxACCEL_SHIFT, 'V', &MainWindow::on_voice_mic_toggle, false},
      {wxACCEL_NORMAL, WXK_F6, &MainWindow::on_toggle_table_chat, false},
      {wxACCEL_SHIFT, WXK_F6, &MainWindow::on_toggle_global_chat, false},
      {wxACCEL_NORMAL, WXK_F7, &MainWindow::on_ambience_down, false},
      {wxACCEL_NORMAL, WXK_F8, &MainWindow::on_ambience_up, false},
      {wxACCEL_NORMAL, WXK_F9, &MainWindow::on_volume_down, false},
      {wxACCEL_NORMAL, WXK_F10, &MainWindow::on_volume_up, false},
      {wxACCEL_NORMAL, WXK_F2, &MainWindow::on_list_online, false},
      {wxACCEL_SHIFT, WXK_F2, &MainWindow::on_list_online_with_games, false},
      {wxACCEL_ALT, 'P', &MainWindow::on_ping, false},
      {wxACCEL_ALT, 'F', &MainWindow::on_open_friends_hub, false},
      {wxACCEL_ALT | wxACCEL_SHIFT, 'A', &MainWindow::on_open_admin_menu, false},
      {wxACCEL_ALT, 'O', &MainWindow::on_open_options, false},
      {wxACCEL_NORMAL, '[', &MainWindow::on_prev_buffer, true},
      {wxACCEL_NORMAL, ']', &MainWindow::on_next_buffer, true},
      {wxACCEL_SHIFT, '[', &MainWindow::on_first_buffer, true},
      {wxACCEL_SHIFT, ']', &MainWindow::on_last_buffer, true},
      {wxACCEL_NORMAL, ',', &MainWindow::on_older_message, true},
      {wxACCEL_NORMAL, '.', &MainWindow::on_newer_message, true},
      {wxACCEL_SHIFT, ',', &MainWindow::on_oldest_message, true},
      {wxACCEL_SHIFT, '.', &MainWindow::on_newest_message, true},
      {wxACCEL_NORMAL, WXK_F4, &MainWindow::on_buffer_mute_toggle, true},
  };
  std::vector<wxAcceleratorEntry> common;
  std::vector<wxAcceleratorEntry> with_buffers;
  int id = wxID_HIGHEST + 1;
  for (const Shortcut& shortcut : shortcuts) {
    const wxAcceleratorEntry entry(shortcut.flags, shortcut.key, id);
    if (!shortcut.buffer_key) common.push_back(entry);
    with_buffers.push_back(entry);
    auto handler = shortcut.handler;
    Bind(
        wxEVT_MENU, [this, handler](wxCommandEvent&) { guarded("shortcut", [this, handler] { (this->*handler)(); }); },
        id);
    ++id;
  }
  // Where Shift+comma reaches the window as Shift+"<" (keyboards with a separate "<"
  // key), the shifted character stands for the same shortcut.
  static const std::pair<int, int> shifted_characters[] = {{'<', ','}, {'>', '.'}, {'{', '['}, {'}', ']'}};
  for (const auto& [character, key] : shifted_characters) {
    for (const wxAcceleratorEntry& entry : std::vector<wxAcceleratorEntry>(with_buffers)) {
      if (entry.GetFlags() == wxACCEL_SHIFT && entry.GetKeyCode() == key) {
        with_buffers.emplace_back(wxACCEL_SHIFT, character, entry.GetCommand());
      }
    }
  }
  accel_table_without_buffers_ = wxAcceleratorTable(static_cast<int>(common.size()), common.data());
  accel_table_with_buffers_ = wxAcceleratorTable(static_cast<int>(with_buffers.size()), with_buffers.data());
  // The menu list may hold the focus already: on Windows its focus event came when it
  // was given the focus, before the focus handlers were bound.
  SetAcceleratorTable(FindFocus() == menu_list_ ? accel_table_with_buffers_ : accel_table_without_buffers_);
}

void MainWindow::_apply_accessibility_labels() {
  // The list is named after its label, so the screen reader says "Menu" with the rows.
  ui::set_accessible_name(menu_list_, menu_label_->GetLabel().utf8_string());
  ui::set_accessible_name(chat_input_, tr("main-chat-label"));
  for (wxTextCtrl* history : history_views_->controls()) ui::set_accessible_name(history, tr("main-history-label"));
  ui::set_accessible_name(voice_join_button_, voice_join_button_->GetLabel().utf8_string());
  ui::set_accessible_name(voice_leave_button_, voice_leave_button_->GetLabel().utf8_string());
  ui::set_accessible_name(voice_mic_checkbox_, tr("voice-chat-mic"));
  std::string edit_name = edit_label_->GetLabel().utf8_string();
  ui::set_accessible_name(edit_input_, edit_name);
  ui::set_accessible_name(edit_input_multiline_, edit_name);
}

void MainWindow::_sync_chat_area_tab_order() {
  // Tab follows this order whatever the creation order; hidden controls are skipped
  // by the toolkit, so in edit mode the edit field follows the history.
  wxWindow* order[] = {menu_list_,          chat_input_,   voice_join_button_, voice_leave_button_,
                       voice_mic_checkbox_, history_text_, edit_input_,        edit_input_multiline_};
  for (std::size_t i = 1; i < std::size(order); ++i) order[i]->MoveAfterInTabOrder(order[i - 1]);
}

std::vector<wxWindow*> MainWindow::_get_non_menu_focus_controls() const {
  return {chat_input_, history_text_, voice_join_button_, voice_leave_button_, voice_mic_checkbox_};
}

void MainWindow::_layout_main_panel() {
  panel_->Layout();
  Layout();
}

void MainWindow::_load_preferences() {
  preferences_path_ = default_settings_folder() / "preferences.json";
  for (const std::string& name : muted_buffers_from(load_preferences(preferences_path_))) {
    if (!buffer_system_.is_muted(BufferSystem::normalize_buffer_name(name))) buffer_system_.mute(name);
  }
}

void MainWindow::_refresh_localized_chrome() {
  wxWindow* focused = wxWindow::FindFocus();
  SetTitle(wx(window_title()));
  menu_label_->SetLabel(wx(tr("main-menu-label")));
  chat_label_->SetLabel(wx(tr("main-chat-label")));
  history_label_->SetLabel(wx(tr("main-history-label")));
  voice_label_->SetLabel(wx(tr("main-voice-label")));
  if (current_mode_ == WindowMode::list) edit_label_->SetLabel(wx(tr("main-edit-label")));
  update_voice_ui();
  _apply_accessibility_labels();
  _layout_main_panel();
  const wxWindow* refocusable[] = {menu_list_,          chat_input_,         history_text_, voice_join_button_,
                                   voice_leave_button_, voice_mic_checkbox_, edit_input_,   edit_input_multiline_};
  for (const wxWindow* control : refocusable) {
    if (control == focused) {
      // Focus again once the relabelling is done, so the screen reader reads the new name.
      wxWindow* target = focused;
      CallAfter([target] { target->SetFocus(); });
      break;
    }
  }
}

void MainWindow::guarded(const char* what, const std::function<void()>& action) {
  HandlerScope timed(what);
  try {
    action();
  } catch (const std::exception& error) {
    log::print_error(what, error.what());
  } catch (...) {
    log::print_error(what, "unknown error");
  }
}

void MainWindow::play(const std::string& asset, double volume) {
  if (!sound_) return;
  guarded("play", [&] { sound_->play(asset, volume); });
}

bool MainWindow::option_flag(const std::string& path, bool fallback) const {
  const Json* node = &client_options_;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string key = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!node->is_object() || !node->contains(key)) return fallback;
    node = &(*node)[key];
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return values::truth(*node);
}

bool MainWindow::send_packet(const Json& packet) { return network_ && network_->send_packet(packet); }

}  // namespace corvanta
