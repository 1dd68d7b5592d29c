// The accessible names and roles on GTK: set on the widgets' ATK objects.
#include "client/ui/accessibility.hpp"

#include <gtk/gtk.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace corvanta::ui {
namespace {

// Applies `apply` to the accessible objects of the control's outer widget and of the
// inner one that takes the focus, when they differ.
template <class Apply>
void for_each_accessible(wxWindow* control, Apply apply) {
  if (control == nullptr) return;
  GtkWidget* outer = control->GetHandle();
  GtkWidget* inner = control->GetConnectWidget();
  for (GtkWidget* widget : {outer, inner == outer ? nullptr : inner}) {
    if (widget == nullptr) continue;
    if (AtkObject* accessible = gtk_widget_get_accessible(widget); accessible != nullptr) apply(accessible);
  }
}

}  // namespace

void set_accessible_name(wxWindow* control, const std::string& name) {
  for_each_accessible(control, [&](AtkObject* accessible) { atk_object_set_name(accessible, name.c_str()); });
}

void set_accessible_description(wxWindow* control, const std::string& description) {
  for_each_accessible(control,
                      [&](AtkObject* accessible) { atk_object_set_description(accessible, description.c_str()); });
}

void set_dialog_role(wxTopLevelWindow* dialog) {
  if (dialog == nullptr) return;
  GtkWidget* widget = dialog->GetHandle();
  if (widget == nullptr) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible != nullptr) atk_object_set_role(accessible, ATK_ROLE_DIALOG);
  gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
}

void set_alert_role(wxTopLevelWindow* box, const std::string& name, const std::string& description) {
  if (box == nullptr) return;
  GtkWidget* widget = box->GetHandle();
  if (widget == nullptr) return;
  gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_DIALOG);
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible == nullptr) return;
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, name.c_str());
  atk_object_set_description(accessible, description.c_str());
}

}  // namespace corvanta::ui
