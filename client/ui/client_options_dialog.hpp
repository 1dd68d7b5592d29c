#pragma once
// The player's own settings for this client, in three pages: the volumes (with a live
// preview on every change of a spinner, typed or stepped) and voice chat's echo
// cancellation, chat muting, and two interface choices. Opened only at the server's request; Save writes the options to
// the store in a fixed order and ends with wxID_OK; Cancel and closing write nothing
// and end with wxID_CANCEL, and the previewed volumes stay in effect.
//
// The engine and the voice playback may be absent; their live effects are then
// skipped. Every control carries its label as its accessible name, and the controls
// give the interface cues (SoundBindings). Ctrl+PageDown, Ctrl+PageUp, Ctrl+Tab and
// Ctrl+Shift+Tab turn the pages from any control; the dialog takes the focus once shown.
// Thread: user-interface thread.

#include "client/ui/client_option_rules.hpp"
#include "client/ui/sound_bindings.hpp"

#include <wx/dialog.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

class wxCheckBox;
class wxCommandEvent;
class wxKeyEvent;
class wxNotebook;
class wxPanel;
class wxSpinCtrl;

namespace corvanta {

class ConfigManager;

class ClientOptionsDialog final : public wxDialog {
 public:
  static constexpr int WIDTH = 600, HEIGHT = 520;
  enum Page { audio_page = 0, social_page = 1, interface_page = 2 };

  // Sets the voice playback volume (a fraction); empty when there is no voice chat.
  using VoiceVolume = std::function<void(double)>;

  ClientOptionsDialog(wxWindow* parent, std::shared_ptr<ConfigManager> store,
                      std::map<std::string, std::string> languages, audio::SoundManager* engine,
                      VoiceVolume voice_volume);

 private:
  // Live effects of the spinners.
  void on_music_spin_change();
  void on_sound_spin_change();
  void on_ambience_spin_change();
  void on_voice_spin_change();

  // Loads the current page's controls from `stored`.
  void _reset_current_tab_fields(const Json& stored);
  void on_reset_to_last_used();
  void on_save();
  void on_done();
  void on_close();
  // Ctrl+PageDown and Ctrl+Tab turn to the next page, Ctrl+PageUp and Ctrl+Shift+Tab to
  // the one before, round the ends, from any control of the dialog.
  void on_char_hook(wxKeyEvent& event);
  // +1, -1, or 0 for a key that turns no page.
  static int page_step(const wxKeyEvent& event);
  void turn_page(int step);
  void build_layout();
  wxPanel* build_audio_page(wxNotebook* pages);
  struct CheckRow {
    const char* label_key;
    bool value;
    wxCheckBox** box;
  };
  wxPanel* build_check_page(wxNotebook* pages, std::initializer_list<CheckRow> rows);
  wxSpinCtrl* add_spinner(wxPanel* page, wxSizer* column, const std::string& label_key, int lo, long long value,
                          void (ClientOptionsDialog::*on_change)());
  wxCheckBox* add_check_box(wxPanel* page, wxSizer* column, const std::string& label_key, bool value);
  options::DialogValues shown_values() const;
  void show_values(const options::DialogValues& shown, Page page);
  Json read_stored_options() const;
  // The spinner's value as the player sees it, also while typing.
  static long long spinner_value(const wxSpinCtrl* spinner);

  std::shared_ptr<ConfigManager> store_;
  std::map<std::string, std::string> languages_;  // kept for a language choice
  audio::SoundManager* engine_;
  VoiceVolume voice_volume_;
  Json options_ = Json::object();
  std::array<std::string, 3> page_labels_;
  ui::SoundBindings sounds_;

  wxNotebook* pages_ = nullptr;
  wxSpinCtrl* music_spin_ = nullptr;
  wxSpinCtrl* sound_spin_ = nullptr;
  wxSpinCtrl* ambience_spin_ = nullptr;
  wxSpinCtrl* voice_spin_ = nullptr;
  wxCheckBox* echo_cancellation_box_ = nullptr;
  wxCheckBox* mute_global_box_ = nullptr;
  wxCheckBox* mute_table_box_ = nullptr;
  wxCheckBox* invert_enter_box_ = nullptr;
  wxCheckBox* typing_sounds_box_ = nullptr;
};

}  // namespace corvanta
