// MainWindow: the client update and the sound pack the server offers at login, their
// progress dialogs, and the hand-over to the updater. The downloads themselves run in
// UpdateFlow on threads of their own; what they ask of the window arrives here, posted
// to the user-interface thread, through UpdateHost.
#include "client/ui/main_window.hpp"
#include "client/ui/message_box.hpp"
#include "client/ui/modal_scope.hpp"

#include "client/audio/engine/sound_manager.hpp"
#include "client/core/log.hpp"
#include "client/core/program_folder.hpp"
#include "client/l10n/localization.hpp"
#include "client/platform/os/user_folders.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/update_flow.hpp"
#include "client/updates/updater_launch.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/sound_bindings.hpp"
#include "client/ui/window_audio.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/progdlg.h>

#include <system_error>
#include <vector>

namespace corvanta {
namespace {

using updates::UpdateKind;

constexpr const char* UPDATE_ALERT_SOUND = "update_alert.ogg";
constexpr const char* DOWNLOAD_MUSIC = "download_loop.ogg";
constexpr const char* MUSIC_HANDLE = "music";
constexpr int MUSIC_FADE_MS = 800;

using ui::wx;

// Modal for the whole application, hidden by itself at its maximum, with Cancel,
// which has the focus and gets the interface cues (the focus click and the press).
// Destroyed, it hands the focus back to where it was before it opened.
class UpdateProgressDialog final : public wxProgressDialog {
 public:
  UpdateProgressDialog(wxWindow* parent, const std::string& title, const std::string& message,
                       audio::SoundManager* engine)
      : wxProgressDialog(wx(title), wx(message), 100, parent, wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT),
        sounds_(this, engine) {
    ui::set_dialog_role(this);
    ui::label_stock_buttons(this);  // the toolkit's Cancel is English whatever the language
    sounds_.bind_listed_sounds(sound_controls());
    if (wxWindow* cancel = FindWindow(wxID_CANCEL); cancel != nullptr) ui::focus_when_shown(this, cancel);
  }

  // The focus goes back at once, not when the dialog is deleted in idle time, which
  // may be under a box that follows; and once the dialog is hidden, as the windows it
  // disabled (and which lost their focus so) are enabled again then.
  bool Destroy() override {
    const bool destroyed = wxProgressDialog::Destroy();
    ui::report_focus(ui::give_focus_back(focus_before_.get(), GetParent()));
    return destroyed;
  }

  // Every control a player moves through (for the interface sounds).
  std::vector<wxWindow*> sound_controls() const { return {FindWindow(wxID_CANCEL)}; }

 private:
  wxWeakRef<wxWindow> focus_before_ = wxWindow::FindFocus();
  ui::SoundBindings sounds_;
};

// Downloads trust what the game connection trusts: the system's authorities, or the
// file OpenSSL's SSL_CERT_FILE names when it is set (read as the system gives it, so a
// folder with "Đ" in its name survives on Windows).
updates::UpdateFlowSettings flow_settings() {
  updates::UpdateFlowSettings settings;
  if (auto file = platform::environment_path("SSL_CERT_FILE")) settings.download.ca_bundle = *file;
  return settings;
}

}  // namespace

// What the download threads ask of the window, on the user-interface thread.
class MainWindow::UpdateHost final : public updates::UpdateFlowHost {
 public:
  explicit UpdateHost(MainWindow& window) : window_(window) {}

  bool update_progress(UpdateKind kind, int percent, const std::string& message) override {
    wxProgressDialog* dialog = dialog_of(kind);
    return dialog == nullptr || dialog->Update(percent, wx(message));
  }

  bool pulse_progress(UpdateKind kind, const std::string& message) override {
    wxProgressDialog* dialog = dialog_of(kind);
    return dialog == nullptr || dialog->Pulse(wx(message));
  }

  void destroy_progress_dialog(UpdateKind kind) override {
    wxProgressDialog*& dialog = dialog_of(kind);
    if (dialog == nullptr) return;
    dialog->Destroy();
    dialog = nullptr;
  }

  void stop_download_music() override { window_.stop_music(MUSIC_HANDLE, MUSIC_FADE_MS); }
  void play_sound(const std::string& asset) override { window_.play(asset, 1.0); }
  void speak(const std::string& text) override { window_.speak(text, false); }

  void show_message_box(const std::string& title, const std::string& text, updates::BoxIcon icon) override {
    const ui::BoxKind kind = icon == updates::BoxIcon::error ? ui::BoxKind::error : ui::BoxKind::information;
    // A close that arrives while the box is open waits until the player has read it
    // (modal_scope.hpp).
    ui::show_message_box(&window_, title, text, kind, ui::BoxButtons::ok, window_.sound_engine());
  }

  void close_client() override { window_.close_for_update(); }

  void end_process() override { window_.exit_process_now(); }

  // The progress dialog of `kind` (a child of the window) while it is shown; null otherwise.
  wxProgressDialog*& dialog_of(UpdateKind kind) {
    return kind == UpdateKind::client_package ? client_dialog_ : sounds_dialog_;
  }

 private:
  MainWindow& window_;
  wxProgressDialog* client_dialog_ = nullptr;
  wxProgressDialog* sounds_dialog_ = nullptr;
};

MainWindow::UpdateHost& MainWindow::update_host() {
  if (!update_host_) update_host_ = std::make_shared<UpdateHost>(*this);
  return *update_host_;
}

updates::UpdateFlow& MainWindow::update_flow() {
  if (!update_flow_) update_flow_ = std::make_shared<updates::UpdateFlow>(*ui_, update_host(), flow_settings());
  return *update_flow_;
}

void MainWindow::show_update_unavailable(const std::string& version) {
  if (update_offer_open_) return;
  play(UPDATE_ALERT_SOUND, 1.0);
  update_offer_open_ = true;
  ui::show_message_box(this, tr("update-available-title"), tr("update-unavailable-message", {{"version", version}}),
                       ui::BoxKind::error, ui::BoxButtons::ok, sound_engine());
  update_offer_open_ = false;
  close_for_update();
}

void MainWindow::prompt_update(const Json& selected_info) {
  // One offer at a time: a reconnect offers the same package again, while its box is
  // open or its download runs.
  if (update_offer_open_ || update_host().dialog_of(UpdateKind::client_package) != nullptr ||
      update_flow().running(UpdateKind::client_package)) {
    return;
  }
  play(UPDATE_ALERT_SOUND, 1.0);
  const std::string version = values::string_or(selected_info, "version");
  update_offer_open_ = true;
  const int answer =
      ui::show_message_box(this, tr("update-available-title"), tr("update-available-message", {{"version", version}}),
                           ui::BoxKind::question, ui::BoxButtons::yes_no, sound_engine());
  update_offer_open_ = false;
  if (answer != wxYES) {
    close_for_update();
    return;
  }
  // The window is closing under the box: nothing more starts.
  if (ui::close_pending(*this)) return;
  wxProgressDialog*& dialog = update_host().dialog_of(UpdateKind::client_package);
  dialog = new UpdateProgressDialog(this, tr("update-available-title"), tr("update-downloading", {{"percent", 0}}),
                                    sound_engine());
  cancel_on_press(dialog, UpdateKind::client_package);
  if (sound_ && sound_->engine()) guarded("music", [&] { sound_->engine()->music(DOWNLOAD_MUSIC); });
  if (!update_flow().start_client_download(selected_info)) {
    update_host_->stop_download_music();
    update_host_->destroy_progress_dialog(UpdateKind::client_package);
  }
}

void MainWindow::check_sounds_update(const Json& sounds_info) {
  std::optional<Json> selected = updates::check_sounds_update(sounds_info, sounds_folder());
  if (selected) _prompt_sounds_update(*selected);
}

void MainWindow::_prompt_sounds_update(const Json& selected_info) {
  if (sounds_offer_open_ || update_host().dialog_of(UpdateKind::sound_pack) != nullptr ||
      update_flow().running(UpdateKind::sound_pack)) {
    return;
  }
  play(UPDATE_ALERT_SOUND, 1.0);
  sounds_offer_open_ = true;
  const int answer =
      ui::show_message_box(this, tr("sounds-update-available-title"), tr("sounds-update-available-message"),
                           ui::BoxKind::question, ui::BoxButtons::yes_no, sound_engine());
  sounds_offer_open_ = false;
  if (answer != wxYES || ui::close_pending(*this)) return;
  wxProgressDialog*& dialog = update_host().dialog_of(UpdateKind::sound_pack);
  dialog = new UpdateProgressDialog(this, tr("sounds-update-available-title"),
                                    tr("sounds-update-downloading", {{"percent", 0}}), sound_engine());
  cancel_on_press(dialog, UpdateKind::sound_pack);
  if (!update_flow().start_sound_pack_download(selected_info, sounds_folder())) {
    update_host_->destroy_progress_dialog(UpdateKind::sound_pack);
  }
}

void MainWindow::cancel_on_press(wxProgressDialog* dialog, updates::UpdateKind kind) {
  // The dialog tells of Cancel only when it is next updated, which a stalled
  // transfer never does; the press itself stops the download at once.
  dialog->Bind(wxEVT_BUTTON, [this, kind](wxCommandEvent& event) {
    if (event.GetId() == wxID_CANCEL && update_flow_) update_flow_->cancel(kind);
    event.Skip();
  });
  dialog->Bind(wxEVT_CLOSE_WINDOW, [this, kind](wxCloseEvent& event) {
    if (update_flow_) update_flow_->cancel(kind);
    event.Skip();
  });
}

std::filesystem::path MainWindow::sounds_folder() const {
  if (sound_ && sound_->engine()) return sound_->engine()->sounds_folder();
  // Without an audio engine: where the engine would look.
  return program_data_folder() / "sounds";
}

void MainWindow::close_for_update() {
  if (update_host_) {
    update_host_->destroy_progress_dialog(UpdateKind::client_package);
    update_host_->destroy_progress_dialog(UpdateKind::sound_pack);
  }
  close_window();
}

}  // namespace corvanta
