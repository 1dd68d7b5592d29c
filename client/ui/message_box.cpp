#include "client/ui/message_box.hpp"

#include "client/ui/accessibility.hpp"
#include "client/ui/dialog_focus.hpp"
#include "client/ui/modal_scope.hpp"
#include "client/ui/wx_text.hpp"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace corvanta::ui {
namespace {

long button_flags(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::ok:
      return wxOK;
    case BoxButtons::ok_cancel:
      return wxOK | wxCANCEL;
    case BoxButtons::yes_no:
      return wxYES_NO;
    case BoxButtons::yes_no_cancel:
      return wxYES_NO | wxCANCEL;
  }
  return wxOK;
}

int affirmative_id(BoxButtons buttons) {
  return buttons == BoxButtons::yes_no || buttons == BoxButtons::yes_no_cancel ? wxID_YES : wxID_OK;
}

// The button Escape and the close button press: the answer that changes nothing.
int escape_id(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::ok:
      return wxID_OK;
    case BoxButtons::yes_no:
      return wxID_NO;
    case BoxButtons::ok_cancel:
    case BoxButtons::yes_no_cancel:
      return wxID_CANCEL;
  }
  return wxID_CANCEL;
}

wxArtID icon_of(BoxKind kind) {
  switch (kind) {
    case BoxKind::information:
      return wxART_INFORMATION;
    case BoxKind::warning:
      return wxART_WARNING;
    case BoxKind::error:
      return wxART_ERROR;
    case BoxKind::question:
      return wxART_QUESTION;
  }
  return wxART_INFORMATION;
}

int answer_of(int id) {
  switch (id) {
    case wxID_OK:
      return wxOK;
    case wxID_YES:
      return wxYES;
    case wxID_NO:
      return wxNO;
    default:
      return wxCANCEL;
  }
}

}  // namespace

MessageBox::MessageBox(wxWindow* parent, const std::string& title, const std::string& message, BoxKind kind,
                       BoxButtons buttons, audio::SoundManager* engine)
    : wxDialog(parent, wxID_ANY, wx(title)), kind_(kind), buttons_(buttons), sounds_(this, engine) {
  SetName("message_box");
  focus_after_ = wxWindow::FindFocus();
  build(message, buttons);
  set_alert_role(this, title, message);
  if (parent != nullptr) {
    CentreOnParent();
  } else {
    CentreOnScreen();
  }
  default_button_->SetFocus();
  focus_when_shown(this, default_button_);
  sounds_.bind_sounds(true);
  Bind(wxEVT_BUTTON, &MessageBox::on_button, this);
}

int MessageBox::ask() {
  // A box that only tells something keeps its window until the player has read it; a
  // question whose window closes is answered as Escape would.
  const OnWindowClose rule = buttons_ == BoxButtons::ok ? OnWindowClose::wait : OnWindowClose::end_first;
  return answer_of(show_modal(*this, rule));
}

void MessageBox::build(const std::string& message, BoxButtons buttons) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  add_icon(row);
  auto* text = new wxStaticText(this, wxID_ANY, wxString());
  // The message is shown as it stands: an ampersand in it is no mnemonic.
  text->SetLabelText(wx(message));
  text->Wrap(WRAP_WIDTH);
  // Wrapping puts line breaks into the label; the screen reader gets the message whole.
  set_accessible_name(text, message);
  row->Add(text, 1, wxALL, 12);
  column->Add(row, 1, wxEXPAND);
  column->Add(CreateSeparatedButtonSizer(button_flags(buttons)), 0, wxEXPAND | wxALL, 8);
  label_stock_buttons(this);
  SetSizerAndFit(column);
  SetEscapeId(escape_id(buttons));
  SetAffirmativeId(affirmative_id(buttons));
  default_button_ = wxDynamicCast(FindWindow(affirmative_id(buttons)), wxButton);
  default_button_->SetDefault();
}

void MessageBox::add_icon(wxSizer* row) {
  wxBitmap icon = wxArtProvider::GetBitmap(icon_of(kind_), wxART_MESSAGE_BOX);
  // Without an icon theme there is no picture; the box is complete without it.
  if (!icon.IsOk()) return;
  row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL | wxALIGN_TOP, 12);
}

void MessageBox::on_button(wxCommandEvent& event) {
  const int id = event.GetId();
  if (id != wxID_OK && id != wxID_YES && id != wxID_NO && id != wxID_CANCEL) {
    event.Skip();
    return;
  }
  EndModal(id);
}

void MessageBox::EndModal(int code) {
  // The focus goes back while the box still stands: its window is activated at once,
  // and the box's going leaves nothing for X or the window manager to choose.
  wxWindow* control = give_focus_back(focus_after_.get(), GetParent());
  wxDialog::EndModal(code);
  // Told after the box has gone, and before the window's activation arrives, the screen
  // reader reads the control once (accessibility.hpp).
  report_focus(control);
}

int show_message_box(wxWindow* parent, const std::string& title, const std::string& message, BoxKind kind,
                     BoxButtons buttons, audio::SoundManager* engine, wxWindow* focus_after) {
  MessageBox box(parent, title, message, kind, buttons, engine);
  if (focus_after != nullptr) box.return_focus_to(focus_after);
  return box.ask();
}

}  // namespace corvanta::ui
