#pragma once
// The dialog that creates an account on the chosen server: user name, password with
// its confirmation and e-mail address, checked here first and then sent as one
// `register` request. It saves nothing; after a successful registration the login
// dialog opens its manual login form with the new name, so the account is saved only
// by a verified login.
// Thread: user-interface thread. The request's result comes back through the
// dispatcher; one that arrives after the dialog has ended is dropped.

#include "client/accounts/account_requests.hpp"
#include "client/core/ui_dispatcher.hpp"
#include "client/ui/sound_bindings.hpp"

#include <wx/dialog.h>

#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxTextCtrl;

namespace corvanta::ui {

// A box for what an account request ended in: its icon, title and text; `engine`
// (may be null) plays its interface cues; `focus_after`, when given, takes the focus
// once the box has closed.
void show_account_notice(wxWindow* parent, const accounts::Notice& notice, audio::SoundManager* engine,
                         wxWindow* focus_after = nullptr);

class RegistrationDialog final : public wxDialog {
 public:
  static constexpr int WIDTH = 400, HEIGHT = 350;

  // `ui` must outlive every request (the application's dispatcher); `engine` plays
  // the interface cues (null: none) and must outlive the dialog.
  RegistrationDialog(wxWindow* parent, std::string server_url, std::shared_ptr<UiDispatcher> ui,
                     audio::SoundManager* engine);

  // The new account's user name after the dialog ended with OK.
  const std::optional<std::string>& registered_username() const { return registered_username_; }

  // Every control of the dialog a player moves through, in tab order: the one list
  // the interface sounds are attached from.
  std::vector<wxWindow*> sound_controls() const;

 private:
  void build();
  void on_register();
  void on_outcome(const accounts::RegistrationOutcome& outcome);
  wxTextCtrl* field(accounts::RegistrationField which) const;

  std::string server_url_;
  std::optional<std::string> registered_username_;
  wxTextCtrl* username_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxTextCtrl* confirmation_ = nullptr;
  wxTextCtrl* email_ = nullptr;
  wxButton* register_ = nullptr;
  wxButton* cancel_ = nullptr;
  SoundBindings sounds_;
  // Last member: released first, so a late result finds no dialog to change.
  accounts::AccountRequests requests_;
};

}  // namespace corvanta::ui
