// The accessible names and roles on Windows. A native control is named by its label,
// or by the static text before it, which is what screen readers read without help;
// where the client names a control itself, a wxAccessible of ours answers with that
// name (and description, and role) and leaves every other question to the control's
// standard accessible object.
#include "client/ui/accessibility.hpp"

#include <wx/access.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <optional>

namespace corvanta::ui {
namespace {

class NamedAccessible final : public wxAccessible {
 public:
  explicit NamedAccessible(wxWindow* window) : wxAccessible(window) {}

  std::optional<wxString> name;
  std::optional<wxString> description;
  std::optional<wxAccRole> role;

  wxAccStatus GetName(int child, wxString* text) override {
    if (child != wxACC_SELF || !name) return wxACC_NOT_IMPLEMENTED;
    *text = *name;
    return wxACC_OK;
  }
  wxAccStatus GetDescription(int child, wxString* text) override {
    if (child != wxACC_SELF || !description) return wxACC_NOT_IMPLEMENTED;
    *text = *description;
    return wxACC_OK;
  }
  wxAccStatus GetRole(int child, wxAccRole* answer) override {
    if (child != wxACC_SELF || !role) return wxACC_NOT_IMPLEMENTED;
    *answer = *role;
    return wxACC_OK;
  }
};

// The control's accessible object of ours, made on first use.
NamedAccessible& accessible_of(wxWindow* window) {
  if (auto* ours = dynamic_cast<NamedAccessible*>(window->GetAccessible())) return *ours;
  auto* made = new NamedAccessible(window);
  window->SetAccessible(made);  // the window owns it from now on
  return *made;
}

}  // namespace

void set_accessible_name(wxWindow* control, const std::string& name) {
  if (control == nullptr) return;
  accessible_of(control).name = wxString::FromUTF8(name);
}

// MSAA has no relation that ties a shown text to the control it describes: the
// description alone is what a Windows screen reader reads after the name.
void set_accessible_description(wxWindow* control, const std::string& description, wxWindow* /*shown_as*/) {
  if (control == nullptr) return;
  accessible_of(control).description = wxString::FromUTF8(description);
}

void set_dialog_role(wxTopLevelWindow* dialog) {
  if (dialog == nullptr) return;
  accessible_of(dialog).role = wxROLE_SYSTEM_DIALOG;
}

void set_alert_role(wxTopLevelWindow* box, const std::string& name, const std::string& description) {
  if (box == nullptr) return;
  NamedAccessible& accessible = accessible_of(box);
  accessible.role = wxROLE_SYSTEM_ALERT;
  accessible.name = wxString::FromUTF8(name);
  accessible.description = wxString::FromUTF8(description);
}

// Windows raises the focus event itself whenever a native control takes the keyboard
// focus (the control focused again by give_focus_back, or the one Windows brings back
// when a modal box closes), and NVDA and JAWS read the control from that event with
// its window. ATK's habit of holding on to a stale focused object, which the GTK half
// works around, has no counterpart here; a second event of ours for the same control
// would at best be dropped as a duplicate and at worst be read twice.
void report_focus(wxWindow* /*control*/) {}

}  // namespace corvanta::ui
