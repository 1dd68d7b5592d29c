// The updater's accessible names and roles on Windows: a wxAccessible of ours answers
// with them and leaves every other question to the control's standard accessible
// object.
#include "updater/app/accessibility.hpp"

#include <wx/access.h>
#include <wx/window.h>

#include <optional>

namespace corvanta::updater {
namespace {

class NamedAccessible final : public wxAccessible {
 public:
  explicit NamedAccessible(wxWindow* window) : wxAccessible(window) {}

  std::optional<wxString> name;
  std::optional<wxAccRole> role;

  wxAccStatus GetName(int child, wxString* text) override {
    if (child != wxACC_SELF || !name) return wxACC_NOT_IMPLEMENTED;
    *text = *name;
    return wxACC_OK;
  }
  wxAccStatus GetRole(int child, wxAccRole* answer) override {
    if (child != wxACC_SELF || !role) return wxACC_NOT_IMPLEMENTED;
    *answer = *role;
    return wxACC_OK;
  }
};

NamedAccessible* accessible_of(wxWindow* window) {
  if (window == nullptr) return nullptr;
  if (auto* ours = dynamic_cast<NamedAccessible*>(window->GetAccessible())) return ours;
  auto* made = new NamedAccessible(window);
  window->SetAccessible(made);  // the window owns it from now on
  return made;
}

}  // namespace

void set_accessible_name(wxWindow* window, const wxString& name) {
  if (NamedAccessible* accessible = accessible_of(window)) accessible->name = name;
}

void set_accessible_dialog_role(wxWindow* window) {
  if (NamedAccessible* accessible = accessible_of(window)) accessible->role = wxROLE_SYSTEM_DIALOG;
}

void set_accessible_alert_role(wxWindow* window, const wxString& title) {
  if (NamedAccessible* accessible = accessible_of(window)) {
    accessible->role = wxROLE_SYSTEM_ALERT;
    accessible->name = title;
  }
}

}  // namespace corvanta::updater
