#include "updater/app/updater_window.hpp"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cmath>

#include "updater/app/accessibility.hpp"

namespace corvanta::updater {
namespace {

constexpr int WIDTH = 400;
constexpr int HEIGHT = 150;
constexpr int STATUS_WRAP = 380;
// The bar counts in tenths of a percent so that it moves smoothly for big packages.
constexpr int PROGRESS_STEPS = 1000;

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

UpdaterWindow::UpdaterWindow(std::function<void()> on_destroyed, std::shared_ptr<InstallGate> gate)
    : wxFrame(nullptr, wxID_ANY, "Corvanta Updater", wxDefaultPosition, wxSize(WIDTH, HEIGHT),
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      on_destroyed_(std::move(on_destroyed)),
      gate_(std::move(gate)) {
  panel_ = new wxPanel(this);
  status_ = new wxStaticText(panel_, wxID_ANY, "Initializing...");
  status_->Wrap(STATUS_WRAP);
  progress_ = new wxGauge(panel_, wxID_ANY, PROGRESS_STEPS);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(status_, 0, wxTOP | wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 10);
  column->AddSpacer(10);
  column->Add(progress_, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
  column->AddSpacer(10);
  panel_->SetSizer(column);

  set_accessible_name(status_, "Initializing...");
  set_accessible_name(progress_, "Update progress");

  SetSize(WIDTH, HEIGHT);
  SetMinSize(wxSize(WIDTH, HEIGHT));
  SetMaxSize(wxSize(WIDTH, HEIGHT));
  Layout();
  centre_on_screen();
  Bind(wxEVT_CLOSE_WINDOW, &UpdaterWindow::on_close, this);
}

void UpdaterWindow::on_close(wxCloseEvent& event) {
  if (event.CanVeto() && !gate_->request_close()) {
    event.Veto();
    log("Please wait: the update is being installed. Corvanta starts when it is done.");
    wxBell();
    return;
  }
  event.Skip();
}

UpdaterWindow::~UpdaterWindow() {
  if (on_destroyed_) on_destroyed_();
}

void UpdaterWindow::centre_on_screen() {
  int screen_width = 0;
  int screen_height = 0;
  wxDisplaySize(&screen_width, &screen_height);
  const wxSize size = GetSize();
  Move(screen_width / 2 - size.GetWidth() / 2, screen_height / 2 - size.GetHeight() / 2);
}

void UpdaterWindow::log(const std::string& text) {
  const wxString label = from_utf8(text);
  status_->SetLabelText(label);
  status_->Wrap(STATUS_WRAP);
  // The wrapped label holds line breaks; a screen reader gets the text as one line.
  set_accessible_name(status_, label);
  panel_->Layout();
  Update();
}

void UpdaterWindow::set_progress(double percent) {
  const double bounded = std::clamp(percent, 0.0, 100.0);
  progress_->SetValue(static_cast<int>(std::lround(bounded * PROGRESS_STEPS / 100.0)));
}

void UpdaterWindow::show_error(const std::string& title, const std::string& text) {
  // Our own box rather than the native one: the native box is announced by its icon's
  // name ("Error") instead of its title.
  wxDialog box(this, wxID_ANY, from_utf8(title));
  auto* icon = new wxStaticBitmap(&box, wxID_ANY, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX));
  auto* message = new wxStaticText(&box, wxID_ANY, from_utf8(text));
  auto* ok = new wxButton(&box, wxID_OK, "OK");
  ok->SetDefault();
  box.SetEscapeId(wxID_OK);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(icon, 0, wxALL, 10);
  row->Add(message, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 1, wxEXPAND);
  column->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
  box.SetSizerAndFit(column);
  box.CentreOnParent();

  // An error box is an alert to a screen reader, which then reads its title and text.
  set_accessible_alert_role(&box, from_utf8(title));
  set_accessible_name(icon, "Error");
  ok->SetFocus();
  box.ShowModal();
}

}  // namespace corvanta::updater
