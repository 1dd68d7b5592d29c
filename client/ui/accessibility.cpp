#include "client/ui/accessibility.hpp"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace corvanta::ui {
namespace {

void name_widget(GtkWidget* widget, const std::string& name) {
  if (widget == nullptr) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible != nullptr) atk_object_set_name(accessible, name.c_str());
}

}  // namespace

void set_accessible_name(wxWindow* control, const std::string& name) {
  if (control == nullptr) return;
  GtkWidget* outer = control->GetHandle();
  GtkWidget* inner = control->GetConnectWidget();
  name_widget(outer, name);
  if (inner != outer) name_widget(inner, name);
}

wxButton* named_button(wxWindow* parent, wxWindowID id, const std::string& label) {
  auto* button = new wxButton(parent, id, wxString::FromUTF8(label));
  set_accessible_name(button, label);
  return button;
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
