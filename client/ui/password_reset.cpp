#include "client/ui/password_reset.hpp"

#include "client/l10n/localization.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/modal_scope.hpp"
#include "client/ui/registration_dialog.hpp"
#include "client/ui/sound_bindings.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <vector>

namespace corvanta::ui {
namespace {

// The reset code with the new password and its confirmation. Confirming checks the
// rules; a broken one is shown and the form stays up with everything typed.
class ResetCodeDialog final : public wxDialog {
 public:
  ResetCodeDialog(wxWindow* parent, audio::SoundManager* engine)
      : wxDialog(parent, wxID_ANY, wx(tr("login-btn-forgot-password")), wxDefaultPosition, wxSize(400, 350)),
        sounds_(this, engine) {
    set_dialog_role(this);
    SetName("reset_code_dialog");
    auto* column = new wxBoxSizer(wxVERTICAL);
    const std::string instructions = tr("reset-code-instructions");
    auto* info = new wxStaticText(this, wxID_ANY, wx(instructions));
    info->Wrap(376);
    set_accessible_name(info, instructions);
    column->Add(info, 0, wxALL, 8);

    auto* rows = new wxFlexGridSizer(2, 6, 8);
    rows->AddGrowableCol(1, 1);
    const auto row = [&](const std::string& label, long style) {
      rows->Add(new wxStaticText(this, wxID_ANY, wx(label)), 0, wxALIGN_CENTER_VERTICAL);
      auto* input = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
      set_accessible_name(input, label);
      rows->Add(input, 1, wxEXPAND);
      return input;
    };
    code_ = row(tr("reset-code-prompt"), 0);
    password_ = row(tr("new-password-prompt"), wxTE_PASSWORD);
    confirmation_ = row(tr("reg-confirm-password-label"), wxTE_PASSWORD);
    column->Add(rows, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    ok_ = named_button(this, wxID_OK, tr("common-ok"));
    ok_->SetDefault();
    cancel_ = named_button(this, wxID_CANCEL, tr("common-cancel"));
    buttons->Add(ok_, 0, wxRIGHT, 6);
    buttons->Add(cancel_, 0);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
    SetSizer(column);

    // After the click event, as a failed check opens a modal box.
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { on_ok(); }); });
    CentreOnParent();
    code_->SetFocus();
    focus_when_shown(this, code_);
    sounds_.bind_listed_sounds(sound_controls());
  }

  accounts::ResetCodeForm form() const {
    return {utf8(code_->GetValue()), utf8(password_->GetValue()), utf8(confirmation_->GetValue())};
  }

  // Every control a player moves through, in tab order (for the interface sounds).
  std::vector<wxWindow*> sound_controls() const { return {code_, password_, confirmation_, ok_, cancel_}; }

 private:
  void on_ok() {
    const accounts::ResetCodeForm typed = form();
    const auto problem = accounts::check_reset_code(typed);
    if (!problem) {
      EndModal(wxID_OK);
      return;
    }
    // The box hands the focus back to the field the rule is about.
    wxWindow* field = confirmation_;
    if (values::trim(typed.code).empty()) {
      field = code_;
    } else if (typed.new_password.empty() || !accounts::password_strong(typed.new_password)) {
      field = password_;
    }
    show_account_notice(this, {accounts::NoticeIcon::error, tr("common-error"), *problem}, sounds_.sound_manager(),
                        field);
  }

  wxTextCtrl* code_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxTextCtrl* confirmation_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  SoundBindings sounds_;
};

}  // namespace

PasswordResetFlow::PasswordResetFlow(wxWindow* parent, std::shared_ptr<UiDispatcher> ui, PasswordResetHooks hooks,
                                     audio::SoundManager* engine)
    : parent_(parent), hooks_(std::move(hooks)), engine_(engine), requests_(std::move(ui)) {}

void PasswordResetFlow::start(const std::string& server_url) {
  if (const auto missing = accounts::missing_server_url(server_url)) {
    show_account_notice(parent_, *missing, engine_);
    return;
  }
  const std::string prompt = tr("forgot-password-prompt");
  const FocusReturn focus_back;  // outlives the prompt
  wxTextEntryDialog ask(parent_, wx(prompt), wx(tr("login-btn-forgot-password")));
  // The toolkit's prompt reaches the screen reader as a frame with an unnamed field,
  // and its buttons carry the toolkit's English labels.
  set_dialog_role(&ask);
  for (wxWindow* child : ask.GetChildren()) {
    if (dynamic_cast<wxTextCtrl*>(child) != nullptr) set_accessible_name(child, prompt);
  }
  label_stock_buttons(&ask);
  // The prompt's field and buttons are its direct children. Declared after the
  // prompt, the cues are gone before its controls.
  SoundBindings sounds(&ask, engine_);
  sounds.bind_sounds(true);
  if (show_modal(ask) != wxID_OK) return;
  const std::string email = values::trim(utf8(ask.GetValue()));
  if (email.empty()) return;
  hooks_.set_status(tr("login-info-verifying"));
  requests_.request_password_reset(server_url, email,
                                   [this, server_url, email](const accounts::ResetRequestOutcome& outcome) {
                                     on_reset_requested(server_url, email, outcome);
                                   });
}

void PasswordResetFlow::on_reset_requested(const std::string& server_url, const std::string& email,
                                           const accounts::ResetRequestOutcome& outcome) {
  hooks_.set_status("");
  if (outcome.notice) show_account_notice(parent_, *outcome.notice, engine_);
  if (outcome.open_code_form) ask_for_code(server_url, email);
}

void PasswordResetFlow::ask_for_code(const std::string& server_url, const std::string& email) {
  const FocusReturn focus_back;  // outlives the form
  ResetCodeDialog form(parent_, engine_);
  if (show_modal(form) != wxID_OK) return;
  hooks_.set_status(tr("login-info-verifying"));
  const auto problem = requests_.submit_reset_code(
      server_url, email, form.form(),
      [this](const accounts::CodeSubmissionOutcome& outcome) { on_code_submitted(outcome); });
  // The form checked the same rules, so this is only a safety net.
  if (problem) {
    hooks_.set_status("");
    show_account_notice(parent_, {accounts::NoticeIcon::error, tr("common-error"), *problem}, engine_);
  }
}

void PasswordResetFlow::on_code_submitted(const accounts::CodeSubmissionOutcome& outcome) {
  hooks_.set_status("");
  if (outcome.notice) show_account_notice(parent_, *outcome.notice, engine_);
  if (outcome.open_login_form) hooks_.open_login_form(outcome.username);
}

}  // namespace corvanta::ui
