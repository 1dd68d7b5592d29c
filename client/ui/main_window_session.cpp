// MainWindow: what the connection supervision asks of the window, the window's
// one-shot timers, and the packets that belong to the supervision.
#include "client/ui/main_window.hpp"
#include "client/ui/message_box.hpp"
#include "client/ui/modal_scope.hpp"

#include "client/audio/port_audio/port_audio_host.hpp"
#include "client/config/config_manager.hpp"
#include "client/config/settings_disk.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/network_manager.hpp"
#include "client/platform/speech/speech_output.hpp"
#include "client/session/connection_supervisor.hpp"
#include "client/ui/window_audio.hpp"

#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>

namespace corvanta {
namespace {

[[noreturn]] void end_process() {
  // The last changes of the settings are not left behind.
  SettingsDisk::instance().flush(std::chrono::seconds(1));
  // Nor a start or end of PortAudio half done (JACK's shared database would stay locked).
  audio::PortAudioHost::instance().hold_still_for_exit(std::chrono::seconds(1));
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
}  // namespace

bool MainWindow::accepts_packets() const { return !closing_ && !IsBeingDeleted(); }

void MainWindow::on_authorize_success(const Json& packet) { supervisor_->on_authorize_success(packet); }
void MainWindow::on_login_failed(const Json& packet) { supervisor_->on_login_failed(packet); }
void MainWindow::on_server_disconnect(const Json& packet) { supervisor_->on_server_disconnect(packet); }
void MainWindow::on_force_exit(const Json& packet) { supervisor_->on_force_exit(packet); }
void MainWindow::on_connection_lost() {
  if (!closing_) supervisor_->on_connection_lost();
}

bool MainWindow::connect(const std::string& url, const std::string& username, const std::string& password,
                         const std::string& version) {
  return network_->connect(url, username, password, version);
}
void MainWindow::disconnect() { network_->disconnect(); }
bool MainWindow::is_connecting() const { return network_->is_connecting(); }
bool MainWindow::manager_connected() const { return network_->connected(); }

bool MainWindow::has_managed_audio(std::string_view handle, std::string_view asset) {
  return sound_ && sound_->has_managed_music(std::string(handle), std::string(asset));
}

void MainWindow::play_looping_music(std::string_view asset, std::string_view handle, std::string_view layer) {
  if (!sound_) return;
  guarded("music", [&] { sound_->play_looping_music(std::string(asset), std::string(handle), std::string(layer)); });
}

void MainWindow::stop_music(std::string_view handle, int fade_ms) {
  if (sound_) guarded("stop_music", [&] { sound_->stop_music(std::string(handle), fade_ms); });
}
void MainWindow::stop_all(int fade_ms) {
  if (sound_) guarded("stop_all", [&] { sound_->stop_all(fade_ms); });
}
void MainWindow::set_music_volume(double volume) {
  if (sound_) sound_->set_music_volume(volume);
}
void MainWindow::set_sound_volume(double volume) {
  if (sound_) sound_->set_sound_volume(volume);
}
void MainWindow::set_ambience_volume(double volume) {
  if (sound_) sound_->set_ambience_volume(volume);
}

void MainWindow::speak(const std::string& text, bool interrupt) {
  if (speech_) guarded("speak", [&] { speech_->speak(text, interrupt); });
}

void MainWindow::show_error_box(const std::string& title, const std::string& text) {
  ui::show_message_box(this, title, text, ui::BoxKind::error, ui::BoxButtons::ok, sound_engine());
}

void MainWindow::close_window() {
  if (IsBeingDeleted()) return;
  // A modal open on the window runs its loop on a caller's stack: the window closes
  // once it has returned (modal_scope.hpp).
  ui::close_after_modals(*this, [this] {
    if (!IsBeingDeleted()) Close(true);
  });
}

void MainWindow::destroy_and_exit() {
  closing_ = true;
  end_process();
}

void MainWindow::exit_process_now() { end_process(); }

void MainWindow::clear_ui() { on_server_clear_ui(Json::object()); }

void MainWindow::apply_locale(const std::string& locale) { _apply_locale_change(Json(locale)); }

void MainWindow::reload_client_options() {
  if (config_manager_) client_options_ = config_manager_->get_client_options();
}

void MainWindow::forget_menu_id() { current_menu_id_ = nullptr; }

void MainWindow::report_unsaved_settings() {
  // A burst of changes fails together: it is said once.
  const auto now = std::chrono::steady_clock::now();
  if (unsaved_settings_told_ && now - *unsaved_settings_told_ < std::chrono::seconds(2)) return;
  unsaved_settings_told_ = now;
  speak(tr("main-settings-not-saved"), false);
}

void MainWindow::after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (delay.count() <= 0) {
    CallAfter([this, task = std::move(task)] { guarded("posted task", task); });
    return;
  }
  // One-shot timers belong to the window and die with it; a fired timer is released
  // after its handler, outside its own event.
  auto timer = std::make_unique<wxTimer>();
  wxTimer* raw = timer.get();
  timers_.push_back(std::move(timer));
  raw->Bind(wxEVT_TIMER, [this, raw, task = std::move(task)](wxTimerEvent&) {
    guarded("timer", task);
    CallAfter([this, raw] {
      timers_.remove_if([raw](const std::unique_ptr<wxTimer>& owned) { return owned.get() == raw; });
    });
  });
  raw->StartOnce(static_cast<int>(delay.count()));
}

}  // namespace corvanta
