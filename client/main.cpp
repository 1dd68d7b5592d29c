// The client's entry: prepares the process (working folder, the interface locale),
// then runs the session loop: the login dialog (or an automatic login), then the main
// window until it closes; a rejected login brings the dialog back with the reason.
// Every ending exits with status 0.
#include "client/audio/port_audio/port_audio_host.hpp"
#include "client/config/config_manager.hpp"
#include "client/config/settings_disk.hpp"
#include "client/core/log.hpp"
#include "client/core/program_folder.hpp"
#include "client/core/stall_watch.hpp"
#include "client/identity/identity.hpp"
#include "client/l10n/localization.hpp"
#include "client/platform/os/user_folders.hpp"
#include "client/ui/login_dialog.hpp"
#include "client/ui/login_rules.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/toolkit_environment.hpp"
#include "client/ui/toolkit_theme.hpp"
#include "client/ui/wx_ui_dispatcher.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/updater_copies.hpp"
#include "client/voice/voice_manager.hpp"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace corvanta {
namespace {

// Relative paths used elsewhere resolve against the executable's folder.
void enter_program_folder() {
  std::error_code error;
  if (const auto folder = program_folder(); !folder.empty()) std::filesystem::current_path(folder, error);
}

std::string startup_locale() {
  // Only the language: the login dialog's store loads the file and reports a bad one.
  return saved_interface_language(default_settings_folder()).value_or("en");
}

// The toolkit's own messages go to the client's log instead of message boxes, which
// would interrupt the player with a window nobody asked for.
class ToolkitLog final : public wxLog {
 protected:
  void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override {
    log::Level ours = level <= wxLOG_Error     ? log::Level::error
                      : level == wxLOG_Warning ? log::Level::warning
                      : level <= wxLOG_Info    ? log::Level::info
                                               : log::Level::debug;
    log::write(ours, "corvanta", message.utf8_string());
  }
};

// "wxKeyEvent for main_window (corvanta::MainWindow) by <the handler's type>".
std::string describe_event(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) {
  std::string text =
      event.GetClassInfo() != nullptr ? wxString(event.GetClassInfo()->GetClassName()).utf8_string() : "event";
  if (auto* window = dynamic_cast<wxWindow*>(handler)) text += " for " + window->GetName().utf8_string();
  if (handler != nullptr) text += " (" + callable_name(typeid(*handler)) + ")";
  return text + " by " + callable_name(typeid(functor));
}

void log_toolkit_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message) {
  log::warning("corvanta", "Toolkit check failed: " + condition.utf8_string() + " " + message.utf8_string() + " (" +
                               function.utf8_string() + ", " + file.utf8_string() + ":" + std::to_string(line) + ")");
}

}  // namespace

// The process's one way to end after the session loop: what the session left running
// gets one short budget to finish (the settings still to be written first, then the
// leave of a voice room), then the process ends at once. Nothing else is waited for:
// a connection's closing handshake or a speech server that stopped answering never
// holds the process up, and none of them can reach the application any more, since
// its dispatcher is closed first.
[[noreturn]] static void end_process() {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(600);
  const auto left = [&deadline] {
    return std::max(milliseconds(0), duration_cast<milliseconds>(deadline - steady_clock::now()));
  };
  ui::application_dispatcher()->close();
  if (!SettingsDisk::instance().flush(std::max(left(), milliseconds(500)))) {
    log::warning("corvanta", "The last settings could not be written before the end");
  }
  voice::VoiceManager::wait_for_background_ends(left());
  // Not in the middle of PortAudio's start or end (a voice join, the window's sound on a
  // PortAudio card): JACK's shared database would stay locked for every program of the
  // user. Each takes a fraction of a second; one that hangs is not waited for long.
  if (!audio::PortAudioHost::instance().hold_still_for_exit(std::max(left(), milliseconds(1000)))) {
    log::warning("corvanta", "PortAudio was still starting or ending at the end");
  }
  // The standard streams only: a thread stuck in a library call may hold another
  // stream's lock (the speech client reads its replies through one), and the log
  // flushes every line as it writes it.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

class CorvantaApp final : public wxApp {
 public:
  bool OnInit() override {
    if (auto stall_log = platform::environment_path("CORVANTA_STALL_LOG")) StallWatch::install_to_file(*stall_log);
    delete wxLog::SetActiveTarget(new ToolkitLog);
    wxSetAssertHandler(log_toolkit_assertion);
    // No command line is read.
    std::string locale = startup_locale();
    log::info("corvanta", "Starting Corvanta Client v" + std::string(identity::VERSION) + " (Locale: " + locale + ")");
    Localization::init(locale);
    ui::prefer_bitmap_marks_of_builtin_theme();
    return true;
  }

  // Every event handler the toolkit calls is timed by the interface watchdog (off
  // unless asked for), and the time inside a nested loop is not counted against the
  // handler that runs it.
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override {
    HandlerScope timed([&] { return describe_event(handler, functor, event); });
    wxApp::CallEventHandler(handler, functor, event);
  }
  // Idle time deletes the windows that were closed, with all they own.
  bool ProcessIdle() override {
    HandlerScope timed("idle: idle events and the deletion of closed windows");
    return wxApp::ProcessIdle();
  }
  // The windows are laid out left to right: the direction of every interface language
  // the client has, and what the toolkit finds for the C locale the program runs in. The
  // toolkit would learn it by building its table of every language it knows (0.5 MiB).
  wxLayoutDirection GetLayoutDirection() const override { return wxLayout_LeftToRight; }
  void OnEventLoopEnter(wxEventLoopBase* loop) override { StallWatch::loop_entered(loop); }
  void OnEventLoopExit(wxEventLoopBase* loop) override { StallWatch::loop_exited(loop); }

  int OnRun() override {
    try {
      run_session_loop();
    } catch (const std::exception& error) {
      log::error("corvanta", std::string("Session loop failed: ") + error.what());
    }
    end_process();
  }

 private:
  void run_session_loop() {
    SetExitOnFrameDelete(true);
    std::optional<std::string> pending_disconnect_message;
    while (true) {
      std::optional<Credentials> credentials;
      {
        bool follows_failure = pending_disconnect_message.has_value();
        std::optional<HandlerScope> making(std::in_place, "session loop: making the login dialog");
        LoginDialog dialog(nullptr, pending_disconnect_message);
        making.reset();
        pending_disconnect_message.reset();
        const LoginOutcome chosen = dialog.outcome();
        if (chosen.has_saved_account && !follows_failure) {
          const Credentials& saved = chosen.credentials;
          std::optional<HandlerScope> deciding(std::in_place, "session loop: reading the saved account");
          const login::AutoLoginDecision automatic =
              login::decide_auto_login(*saved.config_manager, saved.server_id, saved.account_id);
          deciding.reset();
          if (automatic.action == login::AutoLoginAction::log_in) {
            log::info("corvanta", "Auto-login: using cached credentials.");
            credentials = Credentials{automatic.username, automatic.password, saved.server_url,
                                      saved.server_id,    saved.account_id,   saved.config_manager};
          } else if (automatic.action == login::AutoLoginAction::password_unreadable) {
            log::warning("corvanta", "Auto-login skipped: the saved password could not be read.");
            dialog.warn_when_shown(automatic.message);
          }
        }
        if (!credentials) {
          dialog.ShowModal();
          const LoginOutcome ended = dialog.outcome();
          if (!ended.logged_in) return;
          credentials = ended.credentials;
        }
      }
      auto outcome = std::make_shared<WindowOutcome>();
      std::optional<HandlerScope> making(std::in_place, "session loop: making the main window");
      auto* window = new MainWindow(*credentials, ui::application_dispatcher(), outcome);
      window->Show();
      making.reset();
      MainLoop();
      if (outcome->disconnect_reason.empty()) return;
      pending_disconnect_message = outcome->disconnect_reason;
    }
  }
};

}  // namespace corvanta

wxIMPLEMENT_APP_NO_MAIN(corvanta::CorvantaApp);

int main(int argc, char** argv) {
  // First, while no other thread can read the environment.
  corvanta::ui::leave_opengl_unused();
  // Kept beside standard error, for a player who started the client from the desktop.
  corvanta::log::write_to_file(corvanta::platform::log_file());
  corvanta::enter_program_folder();
  // Earlier updates leave their copies of the updater in the temporary folder.
  corvanta::updates::remove_old_updater_copies(corvanta::updates::temporary_folder());
  wxEntry(argc, argv);
  return 0;
}
