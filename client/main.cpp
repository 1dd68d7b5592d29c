// The client's entry: prepares the process (working folder, the interface locale),
// then runs the session loop: the login dialog (or an automatic login), then the main
// window until it closes; a rejected login brings the dialog back with the reason.
// Every ending exits with status 0.
#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/core/program_folder.hpp"
#include "client/identity/identity.hpp"
#include "client/l10n/localization.hpp"
#include "client/platform/os/user_folders.hpp"
#include "client/ui/login_dialog.hpp"
#include "client/ui/login_rules.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/wx_ui_dispatcher.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/updater_copies.hpp"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>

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
    log::Level ours = level <= wxLOG_Error ? log::Level::error
                      : level == wxLOG_Warning ? log::Level::warning
                      : level <= wxLOG_Info ? log::Level::info
                                            : log::Level::debug;
    log::write(ours, "corvanta", message.utf8_string());
  }
};

void log_toolkit_assertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                           const wxString& message) {
  log::warning("corvanta", "Toolkit check failed: " + condition.utf8_string() + " " + message.utf8_string() + " (" +
                               function.utf8_string() + ", " + file.utf8_string() + ":" + std::to_string(line) + ")");
}

}  // namespace

class CorvantaApp final : public wxApp {
 public:
  bool OnInit() override {
    delete wxLog::SetActiveTarget(new ToolkitLog);
    wxSetAssertHandler(log_toolkit_assertion);
    // No command line is read.
    std::string locale = startup_locale();
    log::info("corvanta", "Starting Corvanta Client v" + std::string(identity::VERSION) + " (Locale: " + locale + ")");
    Localization::init(locale);
    return true;
  }

  int OnRun() override {
    try {
      run_session_loop();
    } catch (const std::exception& error) {
      log::error("corvanta", std::string("Session loop failed: ") + error.what());
    }
    return 0;
  }

 private:
  void run_session_loop() {
    SetExitOnFrameDelete(true);
    std::optional<std::string> pending_disconnect_message;
    while (true) {
      std::optional<Credentials> credentials;
      {
        bool follows_failure = pending_disconnect_message.has_value();
        LoginDialog dialog(nullptr, pending_disconnect_message);
        pending_disconnect_message.reset();
        const LoginOutcome chosen = dialog.outcome();
        if (chosen.has_saved_account && !follows_failure) {
          const Credentials& saved = chosen.credentials;
          const login::AutoLoginDecision automatic =
              login::decide_auto_login(*saved.config_manager, saved.server_id, saved.account_id);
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
      auto* window = new MainWindow(*credentials, dispatcher_, outcome);
      window->Show();
      MainLoop();
      if (outcome->disconnect_reason.empty()) return;
      pending_disconnect_message = outcome->disconnect_reason;
    }
  }

  ui::WxUiDispatcher dispatcher_;
};

}  // namespace corvanta

wxIMPLEMENT_APP_NO_MAIN(corvanta::CorvantaApp);

int main(int argc, char** argv) {
  // Kept beside standard error, for a player who started the client from the desktop.
  corvanta::log::write_to_file(corvanta::platform::log_file());
  corvanta::enter_program_folder();
  // Earlier updates leave their copies of the updater in the temporary folder.
  corvanta::updates::remove_old_updater_copies(corvanta::updates::temporary_folder());
  wxEntry(argc, argv);
  return 0;
}
