// The accessible names and roles on GTK: set on the widgets' ATK objects, with the
// focus reports and relations Orca needs to read them at the right time.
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

// The object ATK holds as focused: reported to the screen reader as a focus event, and
// given the focused state. ATK reports only an object other than the one it holds, and
// keeps it until told of another, so the focus leaving clears it.
void tell_focus(AtkObject* accessible) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  atk_focus_tracker_notify(accessible);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean follow_focus(GtkWidget* widget, GdkEventFocus* event, gpointer) {
  tell_focus(event->in != 0 ? gtk_widget_get_accessible(widget) : nullptr);
  return FALSE;  // the widget handles its focus as usual
}

void connect_once(GtkWidget* widget, const char* signal) {
  const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
  const auto handler = reinterpret_cast<gpointer>(&follow_focus);
  if (g_signal_handler_find(widget, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_FUNC), id, 0,
                            nullptr, handler, nullptr) == 0) {
    g_signal_connect(widget, signal, G_CALLBACK(follow_focus), nullptr);
  }
}

// GTK tells Orca of a new focus by the focused state alone, twice in a row. Orca drops
// the first as a duplicate when the second is already waiting, and a text field or
// spin button selects its text between the two: Orca then meets the caret moving in
// a control it does not know has the focus, takes that control silently and reads only
// the selection ("100 selected"), without the name or the role. A focus event sent
// before the entry's own handlers, which Orca's GTK support takes at once, closes the
// gap.
//
// A password field shows '*': GTK gives the screen reader a wrong length for a text of
// its default dots, which take more than one byte each ("5 black circle characters"
// for 14).
void report_entry_focus(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_ENTRY(widget)) return;
  if (!gtk_entry_get_visibility(GTK_ENTRY(widget))) gtk_entry_set_invisible_char(GTK_ENTRY(widget), '*');
  connect_once(widget, "focus-in-event");
  connect_once(widget, "focus-out-event");
}

// wx ties every text to the control that follows it in the tab order, for the label
// above a field. A check box or a button carries its own text, and one that follows a
// text (the login dialog's check box under its introduction) would be read by that
// text, as the screen reader prefers a label to the name. Tied to its own text, the
// control keeps its name.
void label_by_own_text(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_BUTTON(widget)) return;
  GtkWidget* text = gtk_bin_get_child(GTK_BIN(widget));
  if (text == nullptr || !GTK_IS_LABEL(text)) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  AtkObject* label = gtk_widget_get_accessible(text);
  if (accessible != nullptr && label != nullptr) {
    atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, label);
  }
}

}  // namespace

void set_accessible_name(wxWindow* control, const std::string& name) {
  for_each_accessible(control, [&](AtkObject* accessible) { atk_object_set_name(accessible, name.c_str()); });
  if (control == nullptr) return;
  report_entry_focus(control->GetConnectWidget());
  label_by_own_text(control->GetHandle());
}

void set_accessible_description(wxWindow* control, const std::string& description, wxWindow* shown_as) {
  for_each_accessible(control,
                      [&](AtkObject* accessible) { atk_object_set_description(accessible, description.c_str()); });
  if (control == nullptr || shown_as == nullptr || shown_as->GetHandle() == nullptr) return;
  AtkObject* text = gtk_widget_get_accessible(shown_as->GetHandle());
  if (text == nullptr) return;
  for_each_accessible(control, [&](AtkObject* accessible) {
    atk_object_add_relationship(accessible, ATK_RELATION_DESCRIBED_BY, text);
    atk_object_add_relationship(text, ATK_RELATION_DESCRIPTION_FOR, accessible);
  });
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

void report_focus(wxWindow* control) {
  if (control == nullptr) return;
  GtkWidget* widget = control->GetConnectWidget();
  if (widget == nullptr) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible == nullptr) return;
  // A box between has not changed the object ATK holds, which may be this one.
  tell_focus(nullptr);
  tell_focus(accessible);
  connect_once(widget, "focus-out-event");
}

}  // namespace corvanta::ui
