#include "client/ui/dialog_focus.hpp"

#include <wx/toplevel.h>
#include <wx/weakref.h>

namespace corvanta::ui {

void focus_when_shown(wxTopLevelWindow* dialog, wxWindow* control) {
  dialog->Bind(wxEVT_SHOW, [dialog, control](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    wxWeakRef<wxTopLevelWindow> alive(dialog);
    dialog->CallAfter([alive, control] {
      if (!alive || !alive->IsShown()) return;
      alive->Raise();
      control->SetFocus();
    });
  });
}

}  // namespace corvanta::ui
