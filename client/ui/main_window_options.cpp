// The player's own settings from the window: the options dialog, the options the
// server sets and the volume keys.
#include "client/audio/engine/sound_manager.hpp"
#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/client_option_rules.hpp"
#include "client/ui/client_options_dialog.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/message_box.hpp"
#include "client/ui/modal_scope.hpp"
#include "client/ui/window_audio.hpp"

#include <exception>

namespace corvanta {
bool MainWindow::has_option_store() const { return config_manager_ != nullptr && !server_id_.empty(); }

audio::SoundManager* MainWindow::sound_engine() const { return sound_ ? sound_->engine() : nullptr; }

void MainWindow::_apply_client_audio_options() {
  apply_voice_echo_cancellation();
  std::optional<options::AudioLevels> levels = options::levels_from_options(client_options_);
  if (!levels) return;
  set_music_volume(levels->music);
  set_sound_volume(levels->sound);
  set_ambience_volume(levels->ambience);
  // Voice playback takes it now, or when voice chat next joins.
  set_voice_volume(levels->voice);
}

void MainWindow::on_open_client_options(const Json&) {
  if (!has_option_store()) {
    ui::show_message_box(this, tr("main-options-error-title"), tr("main-options-error"), ui::BoxKind::error,
                         ui::BoxButtons::ok, sound_engine());
    return;
  }
  if (options_dialog_ != nullptr) {
    // Already open: a second copy would save over the first.
    options_dialog_->Raise();
    return;
  }
  int result = wxID_CANCEL;
  {
    const ui::FocusReturn focus_back;  // outlives the dialog
    ClientOptionsDialog dialog(this, config_manager_, lang_codes_, sound_engine(),
                               [this](double volume) { set_voice_volume(volume); });
    options_dialog_ = &dialog;
    // A close of the window meanwhile ends the dialog first, as Cancel.
    result = ui::show_modal(dialog);
    options_dialog_ = nullptr;
  }
  if (result != wxID_OK || ui::close_pending(*this)) return;
  reload_client_options();
  apply_voice_echo_cancellation();
  send_client_options_to_server();
}

bool MainWindow::send_client_options_to_server() {
  if (!has_option_store() || !supervisor_ || !supervisor_->connected) return false;
  return send_packet(packets::client_options(config_manager_->get_client_options()));
}

void MainWindow::on_open_server_options(const Json& packet) {
  // Kept as the server sent it; the client shows nothing of it.
  server_options_ = values::member(packet, "options");
}

void MainWindow::on_update_preference(const Json& packet) {
  std::optional<options::PreferenceChange> change = options::preference_change(packet);
  if (!change || !config_manager_) return;
  try {
    bool saved = config_manager_->set_client_option(change->path, change->value, true);
    if (change->rewritten) saved = config_manager_->set_client_option(change->path, *change->rewritten, true) && saved;
    if (change->clear_input_device_name) {
      saved = config_manager_->set_client_option("audio/input_device_name", "", true) && saved;
    }
    if (!saved) report_unsaved_settings();
  } catch (const ConfigPathError& error) {
    // A path the store refuses (through a value that is not a map) ends the handling.
    log::print_error("update_preference " + change->path, error.what());
    return;
  }
  switch (change->target) {
    case options::VolumeTarget::music:
      set_music_volume(change->volume);
      break;
    case options::VolumeTarget::sound:
      set_sound_volume(change->volume);
      break;
    case options::VolumeTarget::ambience:
      set_ambience_volume(change->volume);
      break;
    case options::VolumeTarget::voice:
      set_voice_volume(change->volume);
      break;
    case options::VolumeTarget::none:
      break;
  }
  reload_client_options();
  apply_voice_echo_cancellation();
}

// --- the volume keys -------------------------------------------------------------

void MainWindow::step_volume_key(bool music, double delta) {
  audio::SoundManager* engine = sound_engine();
  const char* path = music ? "audio/music_volume" : "audio/ambience_volume";
  // Without an engine the step goes from the stored percentage.
  double current = 0.0;
  if (engine != nullptr) {
    current = music ? engine->music_volume() : engine->ambience_volume();
  } else {
    const Json& stored =
        values::member(values::member(client_options_, "audio"), music ? "music_volume" : "ambience_volume");
    long long fallback = music ? options::MUSIC_DEFAULT : options::AMBIENCE_DEFAULT;
    current = static_cast<double>(options::level_percent(stored, fallback)) / 100.0;
  }
  options::VolumeStep step = options::step_volume(current, delta);
  if (music) {
    set_music_volume(step.volume);
  } else {
    set_ambience_volume(step.volume);
  }
  speak(tr(music ? "main-music-volume" : "main-ambience-volume", {{"value", std::to_string(step.percent)}}), true);
  guarded("modify_option_value", [&] { modify_option_value(path, step.percent, true); });
}

void MainWindow::on_ambience_down() { step_volume_key(false, -options::VOLUME_KEY_STEP); }

void MainWindow::on_ambience_up() { step_volume_key(false, options::VOLUME_KEY_STEP); }

void MainWindow::on_volume_down() { step_volume_key(true, -options::VOLUME_KEY_STEP); }

void MainWindow::on_volume_up() { step_volume_key(true, options::VOLUME_KEY_STEP); }

}  // namespace corvanta
