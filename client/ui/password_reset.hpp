#pragma once
// The forgot-password flow of the login dialog: the e-mail address, the reset request,
// the reset-code form (shown again with what was typed after each failed check), the
// code submission, and the manual login form opened with the user name the server
// gives back. The new password is never kept: the player types it into the login
// form, whose verified login saves it.
// Thread: user-interface thread. Results come back through the dispatcher; those that
// arrive after the flow is gone are dropped.

#include "client/accounts/account_requests.hpp"
#include "client/core/ui_dispatcher.hpp"

#include <functional>
#include <string>

class wxWindow;

namespace corvanta::audio {
class SoundManager;
}

namespace corvanta::ui {

// What the flow uses of the login dialog.
struct PasswordResetHooks {
  // Sets the status line and lets it repaint; the empty text clears it.
  std::function<void(const std::string&)> set_status;
  // Opens the manual login form with this user name filled in (or empty).
  std::function<void(const std::string&)> open_login_form;
};

class PasswordResetFlow {
 public:
  // `parent` owns the flow; `ui` must outlive every request; `engine` plays the
  // interface cues of the flow's dialogs (null: none) and must outlive them.
  PasswordResetFlow(wxWindow* parent, std::shared_ptr<UiDispatcher> ui, PasswordResetHooks hooks,
                    audio::SoundManager* engine);

  // Asks for the address and sends the reset request for `server_url`.
  void start(const std::string& server_url);

 private:
  void on_reset_requested(const std::string& server_url, const std::string& email,
                          const accounts::ResetRequestOutcome& outcome);
  void ask_for_code(const std::string& server_url, const std::string& email);
  void on_code_submitted(const accounts::CodeSubmissionOutcome& outcome);

  wxWindow* parent_;
  PasswordResetHooks hooks_;
  audio::SoundManager* engine_;
  accounts::AccountRequests requests_;
};

}  // namespace corvanta::ui
