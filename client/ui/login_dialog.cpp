#include "client/ui/login_dialog.hpp"

#include "client/config/config_manager.hpp"
#include "client/core/utf8_path.hpp"
#include "client/l10n/localization.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/client_option_rules.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/login_rules.hpp"
#include "client/ui/message_box.hpp"
#include "client/ui/modal_scope.hpp"
#include "client/ui/password_reset.hpp"
#include "client/ui/registration_dialog.hpp"
#include "client/ui/window_audio.hpp"
#include "client/ui/worker_wait.hpp"
#include "client/ui/wx_ui_dispatcher.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <exception>

namespace corvanta {
namespace {

using ui::utf8;
using ui::wx;

// The manual login form: user name and password, OK, Cancel and Forgot password.
class ManualLoginForm final : public wxDialog {
 public:
  enum class Result { cancelled, login, forgot_password };

  ManualLoginForm(wxWindow* parent, const std::string& prefill, audio::SoundManager* engine)
      : wxDialog(parent, wxID_ANY, wx(tr("login-manual-title")), wxDefaultPosition, wxSize(350, 250)),
        sounds_(this, engine) {
    ui::set_dialog_role(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    std::string heading_text = tr("login-btn-login-existing");
    auto* heading = new wxStaticText(this, wxID_ANY, wx(heading_text));
    wxFont bold = heading->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    heading->SetFont(bold);
    column->Add(heading, 0, wxALL, 8);

    auto* rows = new wxFlexGridSizer(2, 4, 8);
    rows->AddGrowableCol(1, 1);
    std::string user_label = tr("login-account-label");
    std::string pass_label = tr("reg-password-label");
    rows->Add(new wxStaticText(this, wxID_ANY, wx(user_label)), 0, wxALIGN_CENTER_VERTICAL);
    username_ = new wxTextCtrl(this, wxID_ANY, wx(prefill));
    ui::set_accessible_name(username_, user_label);
    rows->Add(username_, 1, wxEXPAND);
    rows->Add(new wxStaticText(this, wxID_ANY, wx(pass_label)), 0, wxALIGN_CENTER_VERTICAL);
    password_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    ui::set_accessible_name(password_, pass_label);
    rows->Add(password_, 1, wxEXPAND);
    column->Add(rows, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = ui::named_button(this, wxID_OK, tr("login-login-btn"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 4);
    buttons->Add(ui::named_button(this, wxID_CANCEL, tr("common-cancel")), 0, wxRIGHT, 4);
    auto* forgot = ui::named_button(this, wxID_ANY, tr("login-btn-forgot-password"));
    buttons->Add(forgot, 0);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
    SetSizer(column);

    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      result_ = Result::login;
      EndModal(wxID_OK);
    });
    forgot->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      result_ = Result::forgot_password;
      EndModal(wxID_CANCEL);
    });
    CentreOnParent();
    sounds_.bind_sounds(true);
    wxWindow* first = prefill.empty() ? static_cast<wxWindow*>(username_) : password_;
    first->SetFocus();
    ui::focus_when_shown(this, first);
  }

  Result run() {
    const ui::FocusReturn focus_back;
    ui::show_modal(*this);
    return result_;
  }
  std::string username() const { return values::trim(utf8(username_->GetValue())); }
  std::string password() const { return utf8(password_->GetValue()); }

 private:
  wxTextCtrl* username_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  Result result_ = Result::cancelled;
  ui::SoundBindings sounds_;
};

}  // namespace

LoginBuildSettings LoginBuildSettings::of_this_build() {
  LoginBuildSettings settings;
  settings.builtin_server_name = CORVANTA_BUILTIN_SERVER_NAME;
  settings.builtin_server_url = CORVANTA_BUILTIN_SERVER_URL;
  settings.development_build = CORVANTA_DEVELOPMENT_BUILD != 0;
  const char* local = std::getenv("CORVANTA_USE_LOCAL_SERVER");
  settings.prefer_local_server = settings.development_build && local != nullptr && std::string(local) == "1";
  return settings;
}

LoginDialog::LoginDialog(wxWindow* parent, std::optional<std::string> disconnect_message, LoginBuildSettings settings)
    : wxDialog(parent, wxID_ANY, wx(tr("login-title")), wxDefaultPosition, wxSize(450, 450)),
      settings_(std::move(settings)) {
  ui::set_dialog_role(this);
  SetName("login_dialog");
  if (disconnect_message) {
    CallAfter([this, message = *disconnect_message] {
      ui::show_message_box(this, tr("common-disconnected"), message, ui::BoxKind::information, ui::BoxButtons::ok,
                           sound_engine());
    });
  }
  config_manager_ = std::make_shared<ConfigManager>();
  // Neither the disk nor the keyring is waited for with the event loop standing still.
  config_manager_->write_in_background();
  config_manager_->run_keyring_calls_with(ui::keyring_call_off_the_loop);
  if (config_manager_->kept_aside) {
    warn_when_shown(tr("login-identities-kept-aside", {{"path", path_to_utf8(*config_manager_->kept_aside)}}));
  } else if (config_manager_->keep_aside_error) {
    warn_when_shown(tr("login-identities-not-kept", {{"path", path_to_utf8(config_manager_->identities_path)},
                                                     {"error", *config_manager_->keep_aside_error}}));
  }
  login::ensure_builtin_servers(*config_manager_, settings_.development_build, settings_.builtin_server_name,
                                settings_.builtin_server_url);
  server_id_ = login::OFFICIAL_SERVER_ID;
  if (settings_.development_build &&
      (settings_.prefer_local_server ||
       config_manager_->get_last_server_id() == std::optional<std::string>(login::LOCAL_SERVER_ID))) {
    server_id_ = login::LOCAL_SERVER_ID;
  }
  server_url_ = config_manager_->get_server_url(server_id_).value_or("");
  username_.clear();
  password_.clear();
  account_id_.reset();
  auto_login_ = false;
  sound_ = make_window_audio();
  if (sound_) {
    const Json options = config_manager_->get_client_options();  // kept: `audio` points into it
    const Json& audio = values::member(options, "audio");
    sound_->set_sound_volume(static_cast<double>(options::sound_percent(values::member(audio, "sound_volume"))) /
                             100.0);
  }
  sounds_ = std::make_unique<ui::SoundBindings>(this, sound_engine());
  sounds_->toggle_focus_sfx(true);
  build_layout();
  Centre();
  rebuild_view();
}

audio::SoundManager* LoginDialog::sound_engine() const { return sound_ ? sound_->engine() : nullptr; }

LoginDialog::~LoginDialog() {
  // The controls go with the dialog's base; their cues must be gone before the engine.
  sounds_.reset();
  sound_.reset();
}

void LoginDialog::build_layout() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, wx(tr("login-welcome-title")), wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL);
  wxFont font = heading->GetFont();
  font.SetPointSize(font.GetPointSize() + 4);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  column->Add(heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
  std::string info_text = tr("login-welcome-info");
  auto* info =
      new wxStaticText(this, wxID_ANY, wx(info_text), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  info->Wrap(420);
  // Wrapping puts line breaks into the label; the screen reader gets the sentence whole.
  ui::set_accessible_name(info, info_text);
  column->Add(info, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
  if (settings_.development_build) {
    std::string label = tr("login-use-local-server");
    local_server_box_ = new wxCheckBox(this, wxID_ANY, wx(label));
    ui::set_accessible_name(local_server_box_, label);
    local_server_box_->SetValue(server_id_ == login::LOCAL_SERVER_ID);
    local_server_box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_local_server_toggled(); });
    column->Add(local_server_box_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
  }
  action_sizer_ = new wxBoxSizer(wxVERTICAL);
  column->Add(action_sizer_, 1, wxALL | wxEXPAND, 8);
  status_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  status_->SetName("login_status");
  column->Add(status_, 0, wxALL | wxEXPAND, 8);
  SetSizer(column);
}

void LoginDialog::rebuild_view() {
  account_id_ = login::select_account(*config_manager_, server_id_);
  auto_login_box_ = nullptr;
  action_sizer_->Clear(true);
  if (account_id_) {
    build_account_view();
  } else {
    build_guest_view();
  }
  // The view's new controls get their cues; those already bound keep theirs.
  sounds_->bind_sfx_to_area(this, std::nullopt);
  Layout();
}

void LoginDialog::build_account_view() {
  // The password is read from the keyring when the player logs in, not before the view
  // is shown.
  const Json& record = values::member(config_manager_->get_server_accounts(server_id_), *account_id_);
  username_ = values::string_or(record, "username");
  password_.clear();
  password_read_ = false;
  auto_login_ = values::flag(record, "auto_login", false);

  std::string heading = tr("login-logged-in-as", {{"username", username_}});
  auto* label =
      new wxStaticText(this, wxID_ANY, wx(heading), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  wxFont font = label->GetFont();
  font.SetPointSize(font.GetPointSize() + 2);
  label->SetFont(font);
  action_sizer_->Add(label, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 4);

  auto* login_now = ui::named_button(this, wxID_ANY, tr("login-btn-login-now"));
  login_now->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { later([this] { on_login_now(); }); });
  action_sizer_->Add(login_now, 0, wxALL | wxEXPAND, 4);

  std::string auto_label = tr("login-btn-auto-login");
  auto_login_box_ = new wxCheckBox(this, wxID_ANY, wx(auto_label));
  ui::set_accessible_name(auto_login_box_, auto_label);
  auto_login_box_->SetValue(auto_login_);
  action_sizer_->Add(auto_login_box_, 0, wxALL, 4);

  auto* remove = ui::named_button(this, wxID_ANY, tr("login-btn-remove-account"));
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { later([this] { on_remove_account(); }); });
  action_sizer_->Add(remove, 0, wxALL | wxEXPAND, 4);

  login_now->SetDefault();
  login_now->SetFocus();
}

void LoginDialog::build_guest_view() {
  auto_login_ = false;
  auto* register_new = ui::named_button(this, wxID_ANY, tr("login-btn-register-new"));
  register_new->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { later([this] { on_register(); }); });
  auto* existing = ui::named_button(this, wxID_ANY, tr("login-btn-login-existing"));
  existing->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { later([this] { on_login_existing(); }); });
  auto* forgot = ui::named_button(this, wxID_ANY, tr("login-btn-forgot-password"));
  forgot->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { later([this] { on_forgot_password(); }); });
  for (wxButton* button : {register_new, existing, forgot}) action_sizer_->Add(button, 0, wxALL | wxEXPAND, 4);
  register_new->SetFocus();
}

void LoginDialog::set_status(const std::string& text) {
  status_->SetLabel(wx(text));
  ui::set_accessible_name(status_, text);
  Layout();
}

void LoginDialog::choose_server(const std::string& id) {
  server_id_ = id;
  server_url_ = config_manager_->get_server_url(server_id_).value_or("");
}

void LoginDialog::later(std::function<void()> action) {
  CallAfter([action = std::move(action)] { action(); });
}

void LoginDialog::on_login_now() {
  if (!password_read_ && account_id_) {
    set_status(tr("login-info-verifying"));
    const std::optional<Json> account = config_manager_->get_account_by_id(server_id_, *account_id_);
    password_ = values::string_or(account.value_or(Json::object()), "password");
    password_read_ = true;
  }
  verify_and_login(username_, password_);
}

void LoginDialog::on_local_server_toggled() {
  choose_server(local_server_box_->GetValue() ? login::LOCAL_SERVER_ID : std::string(login::OFFICIAL_SERVER_ID));
  config_manager_->set_last_server(server_id_);
  rebuild_view();
  // The new view focuses its first button; the player is still on the box.
  local_server_box_->SetFocus();
  set_status(tr("login-server-switched", {{"server", config_manager_->get_server_display_name(server_id_)}}));
}

void LoginDialog::warn_when_shown(const std::string& message) {
  CallAfter([this, message] {
    ui::show_message_box(this, tr("common-error"), message, ui::BoxKind::warning, ui::BoxButtons::ok, sound_engine());
  });
}

void LoginDialog::on_remove_account() {
  if (server_id_.empty() || !account_id_) return;
  std::optional<std::string> failure;
  try {
    login::remove_account(*config_manager_, server_id_, *account_id_);
  } catch (const std::exception& error) {
    failure = std::string("Error: ") + error.what();
  }
  // Rebuilt before the box, so that the box hands the focus back to the new view.
  rebuild_view();
  if (failure) {
    ui::show_message_box(this, tr("common-error"), *failure, ui::BoxKind::error, ui::BoxButtons::ok, sound_engine());
  } else {
    ui::show_message_box(this, tr("common-ok"), tr("login-account-deleted"), ui::BoxKind::information,
                         ui::BoxButtons::ok, sound_engine());
  }
}

void LoginDialog::on_register() {
  if (server_url_.empty()) {
    ui::show_message_box(this, tr("common-error"), tr("login-error-server-url"), ui::BoxKind::error, ui::BoxButtons::ok,
                         sound_engine());
    return;
  }
  std::optional<std::string> registered;
  {
    const ui::FocusReturn focus_back;  // outlives the dialog
    ui::RegistrationDialog dialog(this, server_url_, ui::application_dispatcher(), sound_engine());
    if (ui::show_modal(dialog) == wxID_OK) registered = dialog.registered_username();
  }
  if (!registered) return;
  rebuild_view();
  later([this, name = *registered] { on_login_existing(name); });
}

void LoginDialog::on_login_existing(const std::string& prefill) {
  ManualLoginForm form(this, prefill, sound_engine());
  ManualLoginForm::Result result = form.run();
  std::string user = form.username();
  std::string pass = form.password();
  if (result == ManualLoginForm::Result::forgot_password) {
    CallAfter([this] { on_forgot_password(); });
    return;
  }
  if (result == ManualLoginForm::Result::login && !user.empty() && !pass.empty()) verify_and_login(user, pass);
}

void LoginDialog::on_forgot_password() {
  if (!reset_flow_) {
    ui::PasswordResetHooks hooks;
    hooks.set_status = [this](const std::string& text) {
      set_status(text);
      Refresh();
      Update();
    };
    hooks.open_login_form = [this](const std::string& name) { later([this, name] { on_login_existing(name); }); };
    reset_flow_ =
        std::make_shared<ui::PasswordResetFlow>(this, ui::application_dispatcher(), std::move(hooks), sound_engine());
  }
  reset_flow_->start(server_url_);
}

void LoginDialog::verify_and_login(const std::string& user, const std::string& pass) {
  bool save_auto_login = auto_login_box_ != nullptr ? auto_login_box_->GetValue() : auto_login_;
  set_status(tr("login-info-verifying"));
  Refresh();
  Update();
  login::LoginCheckResult check = ui::while_the_loop_runs<login::LoginCheckResult>(
      [url = server_url_, user, pass] { return login::run_login_check(url, user, pass); });
  if (!check.accepted) {
    set_status(check.message);
    ui::show_message_box(this, tr("login-failed-title"), check.message, ui::BoxKind::error, ui::BoxButtons::ok,
                         sound_engine());
    return;
  }
  set_status(tr("login-info-success"));
  try {
    login::SavedLogin saved = login::save_verified_login(*config_manager_, server_id_, account_id_, user, pass,
                                                         save_auto_login, check.packet);
    account_id_ = saved.account_id.empty() ? std::nullopt : std::optional<std::string>(saved.account_id);
    username_ = saved.username;
    password_ = pass;
    password_read_ = true;
  } catch (const std::exception& error) {
    ui::show_message_box(this, tr("common-error"), std::string("Login Error: ") + error.what(), ui::BoxKind::error,
                         ui::BoxButtons::ok, sound_engine());
    set_status(tr("login-info-failed"));
    return;
  }
  logged_in_ = true;
  EndModal(wxID_OK);
}

LoginOutcome LoginDialog::outcome() const {
  LoginOutcome outcome;
  outcome.credentials =
      Credentials{username_, password_, server_url_, server_id_, account_id_.value_or(""), config_manager_};
  outcome.has_saved_account = account_id_.has_value();
  outcome.logged_in = logged_in_;
  return outcome;
}

}  // namespace corvanta
