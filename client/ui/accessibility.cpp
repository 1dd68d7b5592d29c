#include "client/ui/accessibility.hpp"

#include "client/l10n/localization.hpp"

#include <wx/button.h>
#include <wx/window.h>

namespace corvanta::ui {

wxButton* named_button(wxWindow* parent, wxWindowID id, const std::string& label) {
  auto* button = new wxButton(parent, id, wxString::FromUTF8(label));
  set_accessible_name(button, label);
  return button;
}

void label_stock_buttons(wxWindow* window) {
  if (window == nullptr) return;
  for (wxWindow* child : window->GetChildren()) {
    auto* button = dynamic_cast<wxButton*>(child);
    if (button == nullptr) continue;
    const char* key = nullptr;
    switch (button->GetId()) {
      case wxID_OK:
        key = "common-ok";
        break;
      case wxID_CANCEL:
        key = "common-cancel";
        break;
      case wxID_YES:
        key = "common-yes";
        break;
      case wxID_NO:
        key = "common-no";
        break;
      default:
        continue;
    }
    const std::string label = tr(key);
    button->SetLabel(wxString::FromUTF8(label));
    set_accessible_name(button, label);
  }
}

}  // namespace corvanta::ui
