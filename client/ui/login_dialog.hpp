#pragma once
// The login dialog: picks the game server, shows the saved account for it (log in
// now, automatic login, remove) or the guest view (register, log in with an existing
// account, forgot password), verifies every login with a one-shot `authorize` and
// saves only a verified one. The entry reads its outcome right after construction to
// decide on automatic login, and again once the dialog has ended.
// Thread: user-interface thread.

#include "client/session/credentials.hpp"
#include "client/ui/sound_bindings.hpp"

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxStaticText;

namespace corvanta {

class ConfigManager;
class WindowAudio;
namespace audio {
class SoundManager;
}
namespace ui {
class PasswordResetFlow;
}

// The build's built-in server entry and whether this is a development build.
struct LoginBuildSettings {
  std::string builtin_server_name;
  std::string builtin_server_url;
  bool development_build = false;
  // Development builds: choose the local server whatever the settings say (the
  // demo launcher sets CORVANTA_USE_LOCAL_SERVER=1 for this).
  bool prefer_local_server = false;
  static LoginBuildSettings of_this_build();
};

// What the dialog leaves for the entry. Right after construction: the settings store,
// the chosen server and its saved account, from which the entry decides on automatic
// login. Once the dialog has ended: whether it ended with a verified login and that
// login's user name and password.
struct LoginOutcome {
  Credentials credentials;
  // Whether the chosen server has a saved account (credentials.account_id names it).
  bool has_saved_account = false;
  // False when the player closed the dialog without logging in: the client quits.
  bool logged_in = false;
};

class LoginDialog final : public wxDialog {
 public:
  LoginDialog(wxWindow* parent, std::optional<std::string> disconnect_message,
              LoginBuildSettings settings = LoginBuildSettings::of_this_build());
  ~LoginDialog() override;

  LoginOutcome outcome() const;

  // The dialog's audio engine, for the interface cues (ui::SoundBindings) of the
  // dialogs it opens; null when there is no sound.
  audio::SoundManager* sound_engine() const;
  // A warning box over the dialog as soon as it is shown (the automatic login that
  // could not happen, for one).
  void warn_when_shown(const std::string& message);

  // Verifies a login and, when the server accepts it, saves it and ends with OK.
  void verify_and_login(const std::string& user, const std::string& pass);

 private:
  void build_layout();
  void rebuild_view();
  void build_account_view();
  void build_guest_view();
  void choose_server(const std::string& id);
  void set_status(const std::string& text);

  void on_login_now();
  void on_local_server_toggled();
  void on_remove_account();
  void on_register();
  void on_login_existing(const std::string& prefill = {});
  void on_forgot_password();
  // Runs a button's action after the click event: an action that opens a modal window
  // must not run inside the click, which may come from an accessibility request that
  // waits for its answer.
  void later(std::function<void()> action);

  LoginBuildSettings settings_;
  std::shared_ptr<ConfigManager> config_manager_;
  std::string server_id_;
  std::string server_url_;
  std::optional<std::string> account_id_;
  std::string username_;
  std::string password_;
  bool password_read_ = false;  // the selected account's password was read from the keyring
  bool auto_login_ = false;
  bool logged_in_ = false;
  // The dialog's own interface cues; the engine outlives the bindings.
  std::unique_ptr<WindowAudio> sound_;
  std::unique_ptr<ui::SoundBindings> sounds_;
  wxBoxSizer* action_sizer_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxCheckBox* local_server_box_ = nullptr;
  wxCheckBox* auto_login_box_ = nullptr;
  // The forgot-password flow; released with the dialog, which drops its late results.
  std::shared_ptr<ui::PasswordResetFlow> reset_flow_;
};

}  // namespace corvanta
