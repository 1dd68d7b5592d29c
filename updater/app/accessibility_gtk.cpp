#include "updater/app/accessibility.hpp"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace corvanta::updater {
namespace {

AtkObject* accessible_of(wxWindow* window) {
  if (window == nullptr) return nullptr;
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (widget == nullptr) return nullptr;
  return gtk_widget_get_accessible(widget);
}

}  // namespace

void set_accessible_name(wxWindow* window, const wxString& name) {
  if (AtkObject* accessible = accessible_of(window)) atk_object_set_name(accessible, name.utf8_str());
}

void set_accessible_dialog_role(wxWindow* window) {
  if (AtkObject* accessible = accessible_of(window)) atk_object_set_role(accessible, ATK_ROLE_DIALOG);
}

void set_accessible_alert_role(wxWindow* window, const wxString& title) {
  if (AtkObject* accessible = accessible_of(window)) {
    atk_object_set_role(accessible, ATK_ROLE_ALERT);
    atk_object_set_name(accessible, title.utf8_str());
  }
}

}  // namespace corvanta::updater
