#include "client/ui/registration_dialog.hpp"

#include "client/l10n/localization.hpp"
#include "client/ui/accessibility.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/message_box.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace corvanta::ui {
namespace {

BoxKind box_kind(accounts::NoticeIcon icon) {
  switch (icon) {
    case accounts::NoticeIcon::information:
      return BoxKind::information;
    case accounts::NoticeIcon::warning:
      return BoxKind::warning;
    case accounts::NoticeIcon::error:
      return BoxKind::error;
  }
  return BoxKind::error;
}

}  // namespace

void show_account_notice(wxWindow* parent, const accounts::Notice& notice, audio::SoundManager* engine,
                         wxWindow* focus_after) {
  show_message_box(parent, notice.title, notice.text, box_kind(notice.icon), BoxButtons::ok, engine, focus_after);
}

RegistrationDialog::RegistrationDialog(wxWindow* parent, std::string server_url, std::shared_ptr<UiDispatcher> ui,
                                       audio::SoundManager* engine)
    : wxDialog(parent, wxID_ANY, wx(tr("reg-dialog-title")), wxDefaultPosition, wxSize(WIDTH, HEIGHT)),
      server_url_(std::move(server_url)),
      sounds_(this, engine),
      requests_(std::move(ui)) {
  set_dialog_role(this);
  SetName("registration_dialog");
  build();
  CentreOnScreen();
  username_->SetFocus();
  focus_when_shown(this, username_);
  sounds_.bind_listed_sounds(sound_controls());
}

void RegistrationDialog::build() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, wx(tr("reg-title")));
  wxFont font = heading->GetFont();
  font.SetPointSize(font.GetPointSize() + 4);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  heading->SetFont(font);
  column->Add(heading, 0, wxALL, 6);
  const std::string info_text = tr("reg-info");
  auto* info = new wxStaticText(this, wxID_ANY, wx(info_text));
  info->Wrap(WIDTH - 24);
  set_accessible_name(info, info_text);
  column->Add(info, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);

  // A label over its field; the field is named after the label for the screen reader.
  const auto labelled = [&](const std::string& label, long style) {
    column->Add(new wxStaticText(this, wxID_ANY, wx(label)), 0, wxLEFT | wxRIGHT, 6);
    auto* input = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
    set_accessible_name(input, label);
    column->Add(input, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    return input;
  };
  username_ = labelled(tr("reg-username-label"), 0);
  const std::string help_text = tr("reg-username-help");
  auto* help = new wxStaticText(this, wxID_ANY, wx(help_text));
  help->SetForegroundColour(wxColour(100, 100, 100));
  // The hint stands below the field; the screen reader reads it with the field.
  set_accessible_description(username_, help_text, help);
  column->Add(help, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
  password_ = labelled(tr("reg-password-label"), wxTE_PASSWORD);
  confirmation_ = labelled(tr("reg-confirm-password-label"), wxTE_PASSWORD);
  email_ = labelled(tr("reg-email-label"), 0);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  register_ = named_button(this, wxID_ANY, tr("reg-register-btn"));
  register_->SetDefault();
  cancel_ = named_button(this, wxID_CANCEL, tr("common-cancel"));
  buttons->Add(register_, 0, wxRIGHT, 6);
  buttons->Add(cancel_, 0);
  column->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 6);
  SetSizer(column);

  // After the click event: the checks may open a modal box, which must not run inside
  // a click that an accessibility request is waiting on.
  register_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CallAfter([this] { on_register(); }); });
}

std::vector<wxWindow*> RegistrationDialog::sound_controls() const {
  return {username_, password_, confirmation_, email_, register_, cancel_};
}

wxTextCtrl* RegistrationDialog::field(accounts::RegistrationField which) const {
  switch (which) {
    case accounts::RegistrationField::username:
      return username_;
    case accounts::RegistrationField::password:
      return password_;
    case accounts::RegistrationField::confirmation:
      return confirmation_;
    case accounts::RegistrationField::email:
      return email_;
  }
  return username_;
}

void RegistrationDialog::on_register() {
  const accounts::RegistrationForm form{utf8(username_->GetValue()), utf8(password_->GetValue()),
                                        utf8(confirmation_->GetValue()), utf8(email_->GetValue())};
  // Disabled before the request leaves: its result may be posted before the call returns.
  register_->Disable();
  const auto problem = requests_.register_account(
      server_url_, form, [this](const accounts::RegistrationOutcome& outcome) { on_outcome(outcome); });
  if (!problem) return;
  register_->Enable();
  // The box hands the focus to the field the rule is about.
  show_account_notice(this, {accounts::NoticeIcon::error, tr("common-error"), problem->message},
                      sounds_.sound_manager(), field(problem->field));
}

void RegistrationDialog::on_outcome(const accounts::RegistrationOutcome& outcome) {
  if (!IsModal()) return;
  register_->Enable();
  // The focus went with the disabled button; it comes back where the player can act,
  // handed over by the box when there is one.
  wxWindow* focus_after = nullptr;
  if (!outcome.registered) {
    focus_after = outcome.refused_field ? static_cast<wxWindow*>(field(*outcome.refused_field)) : register_;
  }
  if (outcome.notice) {
    show_account_notice(this, *outcome.notice, sounds_.sound_manager(), focus_after);
  } else if (focus_after != nullptr) {
    focus_after->SetFocus();
  }
  if (!outcome.registered) return;
  registered_username_ = outcome.registered_username;
  EndModal(wxID_OK);
}

}  // namespace corvanta::ui
