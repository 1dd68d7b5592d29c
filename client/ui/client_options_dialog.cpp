#include "client/ui/client_options_dialog.hpp"

#include "client/audio/engine/sound_manager.hpp"
#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/message_box.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <exception>

namespace corvanta {
namespace {

constexpr int MARGIN = 10;
constexpr int BUTTON_GAP = 5;

using ui::wx;

double fraction(long long percent) { return static_cast<double>(percent) / 100.0; }

long long floored(long long percent) { return std::clamp(percent, options::VOLUME_FLOOR, 100LL); }

}  // namespace

ClientOptionsDialog::ClientOptionsDialog(wxWindow* parent, std::shared_ptr<ConfigManager> store,
                                         std::map<std::string, std::string> languages, audio::SoundManager* engine,
                                         VoiceVolume voice_volume)
    : wxDialog(parent, wxID_ANY, wx(tr("options-dialog-title")), wxDefaultPosition, wxSize(WIDTH, HEIGHT)),
      store_(std::move(store)),
      languages_(std::move(languages)),
      engine_(engine),
      voice_volume_(std::move(voice_volume)),
      sounds_(this, engine) {
  SetName("client_options_dialog");
  ui::set_dialog_role(this);
  options_ = read_stored_options();
  build_layout();
  CentreOnScreen();
  // Every control gives its cue, the focus moves included: the pages of the tabbed
  // control are areas of their own.
  sounds_.bind_sounds(true);
  for (std::size_t i = 0; i < pages_->GetPageCount(); ++i) sounds_.bind_sfx_to_area(pages_->GetPage(i), std::nullopt);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  Bind(wxEVT_CHAR_HOOK, &ClientOptionsDialog::on_char_hook, this);
  // Focused once shown: a focus set while the dialog is built reaches the screen reader
  // before the dialog does, which then is never announced.
  ui::focus_when_shown(this, music_spin_);
}

Json ClientOptionsDialog::read_stored_options() const { return store_ ? store_->get_client_options() : Json::object(); }

void ClientOptionsDialog::build_layout() {
  auto* panel = new wxPanel(this, wxID_ANY);
  auto* column = new wxBoxSizer(wxVERTICAL);

  std::string title = tr("options-dialog-title");
  auto* heading =
      new wxStaticText(panel, wxID_ANY, wx(title), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  wxFont font = heading->GetFont();
  font.SetPointSize(font.GetPointSize() + 2);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  column->Add(heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, MARGIN);

  pages_ = new wxNotebook(panel, wxID_ANY);
  page_labels_ = {tr("options-tab-audio"), tr("options-tab-social"), tr("options-tab-interface")};
  pages_->AddPage(build_audio_page(pages_), wx(page_labels_[audio_page]), true);
  options::DialogValues shown = options::dialog_values(options_);
  pages_->AddPage(build_check_page(pages_, {{"options-mute-global-chat", shown.mute_global_chat, &mute_global_box_},
                                            {"options-mute-table-chat", shown.mute_table_chat, &mute_table_box_}}),
                  wx(page_labels_[social_page]));
  pages_->AddPage(
      build_check_page(pages_, {{"options-invert-multiline-enter", shown.invert_multiline_enter, &invert_enter_box_},
                                {"options-play-typing-sounds", shown.play_typing_sounds, &typing_sounds_box_}}),
      wx(page_labels_[interface_page]));
  ui::set_accessible_name(pages_, title);  // the tab list is read with the dialog's name
  column->Add(pages_, 1, wxEXPAND | wxALL, MARGIN);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* reset = ui::named_button(panel, wxID_ANY, tr("options-reset-saved"));
  auto* save = ui::named_button(panel, wxID_OK, tr("common-save"));
  auto* cancel = ui::named_button(panel, wxID_CANCEL, tr("common-cancel"));
  save->SetDefault();
  SetEscapeId(wxID_CANCEL);
  buttons->Add(reset, 0);
  buttons->AddStretchSpacer(1);
  buttons->Add(save, 0, wxRIGHT, BUTTON_GAP);
  buttons->Add(cancel, 0);
  column->Add(buttons, 0, wxEXPAND | wxALL, MARGIN);
  panel->SetSizer(column);

  // The question box is modal: it opens after the click, which may come from an
  // accessibility request that waits for its answer.
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    event.Skip();
    CallAfter([this] { on_reset_to_last_used(); });
  });
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_save(); });
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_done(); });

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
}

wxSpinCtrl* ClientOptionsDialog::add_spinner(wxPanel* page, wxSizer* column, const std::string& label_key, int lo,
                                             long long value, void (ClientOptionsDialog::*on_change)()) {
  std::string label = tr(label_key);
  column->Add(new wxStaticText(page, wxID_ANY, wx(label)), 0, wxLEFT | wxRIGHT | wxTOP, MARGIN);
  auto* spinner = new wxSpinCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo,
                                 100, static_cast<int>(std::clamp<long long>(value, lo, 100)));
  // GTK gives a spin button no name of its own.
  ui::set_accessible_name(spinner, label);
  column->Add(spinner, 0, wxALL, MARGIN);
  // The arrows report a new value; typing only reports its text.
  spinner->Bind(wxEVT_SPINCTRL, [this, on_change](wxSpinEvent& event) {
    event.Skip();
    (this->*on_change)();
  });
  spinner->Bind(wxEVT_TEXT, [this, on_change](wxCommandEvent& event) {
    event.Skip();
    (this->*on_change)();
  });
  return spinner;
}

wxCheckBox* ClientOptionsDialog::add_check_box(wxPanel* page, wxSizer* column, const std::string& label_key,
                                               bool value) {
  std::string label = tr(label_key);
  auto* box = new wxCheckBox(page, wxID_ANY, wx(label));
  ui::set_accessible_name(box, label);
  box->SetValue(value);
  column->Add(box, 0, wxALL, MARGIN);
  return box;
}

wxPanel* ClientOptionsDialog::build_audio_page(wxNotebook* pages) {
  options::DialogValues shown = options::dialog_values(options_);
  auto* page = new wxPanel(pages, wxID_ANY);
  auto* column = new wxBoxSizer(wxVERTICAL);
  music_spin_ = add_spinner(page, column, "options-music-volume-label", 0, shown.music,
                            &ClientOptionsDialog::on_music_spin_change);
  sound_spin_ = add_spinner(page, column, "options-sound-volume-label", 0, shown.sound,
                            &ClientOptionsDialog::on_sound_spin_change);
  ambience_spin_ = add_spinner(page, column, "options-ambience-volume-label", 0, shown.ambience,
                               &ClientOptionsDialog::on_ambience_spin_change);
  voice_spin_ = add_spinner(page, column, "options-voice-volume-label", static_cast<int>(options::VOLUME_FLOOR),
                            shown.voice, &ClientOptionsDialog::on_voice_spin_change);
  echo_cancellation_box_ =
      add_check_box(page, column, "options-voice-echo-cancellation", shown.voice_echo_cancellation);
  std::string note = tr("options-audio-hotkeys-note");
  auto* note_text = new wxStaticText(page, wxID_ANY, wx(note));
  note_text->Wrap(WIDTH - 6 * MARGIN);
  ui::set_accessible_name(note_text, note);
  column->Add(note_text, 0, wxALL, MARGIN);
  page->SetSizer(column);
  return page;
}

wxPanel* ClientOptionsDialog::build_check_page(wxNotebook* pages, std::initializer_list<CheckRow> rows) {
  auto* page = new wxPanel(pages, wxID_ANY);
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (const CheckRow& row : rows) *row.box = add_check_box(page, column, row.label_key, row.value);
  page->SetSizer(column);
  return page;
}

// --- turning the page -------------------------------------------------------------

int ClientOptionsDialog::page_step(const wxKeyEvent& event) {
  const int modifiers = event.GetModifiers();
  switch (event.GetKeyCode()) {
    case WXK_PAGEDOWN:
      return modifiers == wxMOD_CONTROL ? 1 : 0;
    case WXK_PAGEUP:
      return modifiers == wxMOD_CONTROL ? -1 : 0;
    case WXK_TAB:
      if (modifiers == wxMOD_CONTROL) return 1;
      return modifiers == (wxMOD_CONTROL | wxMOD_SHIFT) ? -1 : 0;
    default:
      return 0;
  }
}

void ClientOptionsDialog::on_char_hook(wxKeyEvent& event) {
  // Seen before the focused control: a spin button would take Ctrl+PageDown as a step
  // of its value, and Tab with Ctrl would move the focus instead of the page.
  const int step = page_step(event);
  if (step == 0) {
    event.Skip();
    return;
  }
  turn_page(step);
}

void ClientOptionsDialog::turn_page(int step) {
  const int count = static_cast<int>(pages_->GetPageCount());
  if (count == 0) return;
  const int page = (std::max(pages_->GetSelection(), 0) + step + count) % count;
  pages_->SetSelection(static_cast<std::size_t>(page));
  // The focus goes into the new page (to the control last used there, else the first),
  // which the screen reader reads after the page's name; left on a hidden page, it
  // would be nowhere.
  pages_->GetCurrentPage()->SetFocus();
}

// --- live effects --------------------------------------------------------------

long long ClientOptionsDialog::spinner_value(const wxSpinCtrl* spinner) {
  return options::typed_percent(spinner->GetTextValue().utf8_string(), spinner->GetMin(), spinner->GetMax(),
                                spinner->GetValue());
}

void ClientOptionsDialog::on_music_spin_change() {
  if (engine_ != nullptr) engine_->set_music_volume(fraction(spinner_value(music_spin_)));
}

void ClientOptionsDialog::on_sound_spin_change() {
  if (engine_ != nullptr) engine_->set_sound_volume(fraction(floored(spinner_value(sound_spin_))));
}

void ClientOptionsDialog::on_ambience_spin_change() {
  if (engine_ != nullptr) engine_->set_ambience_volume(fraction(spinner_value(ambience_spin_)));
}

void ClientOptionsDialog::on_voice_spin_change() {
  if (voice_volume_) voice_volume_(fraction(floored(spinner_value(voice_spin_))));
}

// --- reset, save, cancel --------------------------------------------------------

options::DialogValues ClientOptionsDialog::shown_values() const {
  options::DialogValues shown;
  shown.music = spinner_value(music_spin_);
  shown.sound = spinner_value(sound_spin_);
  shown.ambience = spinner_value(ambience_spin_);
  shown.voice = spinner_value(voice_spin_);
  shown.voice_echo_cancellation = echo_cancellation_box_->GetValue();
  shown.mute_global_chat = mute_global_box_->GetValue();
  shown.mute_table_chat = mute_table_box_->GetValue();
  shown.invert_multiline_enter = invert_enter_box_->GetValue();
  shown.play_typing_sounds = typing_sounds_box_->GetValue();
  return shown;
}

void ClientOptionsDialog::show_values(const options::DialogValues& shown, Page page) {
  switch (page) {
    case audio_page:
      // Setting a spinner is not a change by the player; the engine is set once, here.
      music_spin_->SetValue(static_cast<int>(shown.music));
      sound_spin_->SetValue(static_cast<int>(shown.sound));
      ambience_spin_->SetValue(static_cast<int>(shown.ambience));
      voice_spin_->SetValue(static_cast<int>(shown.voice));
      echo_cancellation_box_->SetValue(shown.voice_echo_cancellation);
      if (engine_ != nullptr) {
        engine_->set_music_volume(fraction(shown.music));
        engine_->set_sound_volume(fraction(floored(shown.sound)));
        engine_->set_ambience_volume(fraction(shown.ambience));
      }
      if (voice_volume_) voice_volume_(fraction(floored(shown.voice)));
      break;
    case social_page:
      mute_global_box_->SetValue(shown.mute_global_chat);
      mute_table_box_->SetValue(shown.mute_table_chat);
      break;
    case interface_page:
      invert_enter_box_->SetValue(shown.invert_multiline_enter);
      typing_sounds_box_->SetValue(shown.play_typing_sounds);
      break;
  }
}

void ClientOptionsDialog::_reset_current_tab_fields(const Json& stored) {
  int page = pages_->GetSelection();
  if (page < audio_page || page > interface_page) return;
  show_values(options::dialog_values(stored), static_cast<Page>(page));
}

void ClientOptionsDialog::on_reset_to_last_used() {
  int page = std::max(pages_->GetSelection(), 0);
  std::string label = page_labels_[static_cast<std::size_t>(std::min(page, 2))];
  if (ui::show_message_box(this, tr("options-reset-confirm-title"),
                           tr("options-reset-confirm-message", {{"tab", label}}), ui::BoxKind::question,
                           ui::BoxButtons::yes_no, engine_) != wxYES) {
    return;
  }
  options_ = read_stored_options();
  _reset_current_tab_fields(options_);
}

void ClientOptionsDialog::on_save() {
  bool saved = true;
  if (store_) {
    for (const auto& [path, value] : options::saved_values(shown_values())) {
      try {
        saved = store_->set_client_option(path, value, true) && saved;
      } catch (const std::exception& error) {
        // A hand-edited settings file may hold a value where a map belongs; the other
        // options are still saved.
        log::print_error("set_client_option " + path, error.what());
      }
    }
  }
  if (!saved) {
    ui::show_message_box(this, tr("common-error"), tr("main-settings-not-saved"), ui::BoxKind::error,
                         ui::BoxButtons::ok, engine_);
  }
  EndModal(wxID_OK);
}

void ClientOptionsDialog::on_done() { EndModal(wxID_CANCEL); }

void ClientOptionsDialog::on_close() {
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    Destroy();
  }
}

}  // namespace corvanta
