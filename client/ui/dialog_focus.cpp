#include "client/ui/dialog_focus.hpp"

#include "client/ui/accessibility.hpp"

#include <wx/dialog.h>
#include <wx/toplevel.h>

namespace corvanta::ui {
namespace {

// Whether `focus` lies in a modal dialog that stands over `window` (one of whose
// parents it is).
bool opened_over(const wxWindow* window, wxWindow* focus) {
  auto* dialog = focus != nullptr ? dynamic_cast<wxDialog*>(wxGetTopLevelParent(focus)) : nullptr;
  if (dialog == nullptr || dialog == window || !dialog->IsModal()) return false;
  for (const wxWindow* parent = dialog->GetParent(); parent != nullptr; parent = parent->GetParent()) {
    if (parent == window) return true;
  }
  return false;
}

}  // namespace

void focus_when_shown(wxTopLevelWindow* dialog, wxWindow* control) {
  const auto take_focus = [dialog, control] {
    wxWeakRef<wxTopLevelWindow> alive(dialog);
    dialog->CallAfter([alive, control] {
      if (!alive || !alive->IsShown()) return;
      // A modal dialog or box opened over it meanwhile keeps the focus.
      if (opened_over(alive.get(), wxWindow::FindFocus())) return;
      // Activated a second time, a dialog is announced twice.
      if (!alive->IsActive()) alive->Raise();
      control->SetFocus();
    });
  };
  // A progress dialog shows itself as it is made.
  if (dialog->IsShown()) take_focus();
  dialog->Bind(wxEVT_SHOW, [take_focus](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) take_focus();
  });
}

wxWindow* give_focus_back(wxWindow* control, wxWindow* fallback) {
  if (control != nullptr && control->IsShownOnScreen() && control->IsEnabled()) {
    control->SetFocus();
    return control;
  }
  if (wxWindow* window = fallback != nullptr ? wxGetTopLevelParent(fallback) : nullptr; window != nullptr) {
    if (window->IsShown()) window->Raise();
  }
  return nullptr;
}

FocusReturn::FocusReturn() : control_(wxWindow::FindFocus()) {
  if (control_) window_ = wxGetTopLevelParent(control_.get());
}

FocusReturn::~FocusReturn() { report_focus(give_focus_back(control_.get(), window_.get())); }

}  // namespace corvanta::ui
