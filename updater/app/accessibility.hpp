#pragma once
// What a screen reader is told about a control: set on its GTK accessible object
// (accessibility_gtk.cpp), or answered by a wxAccessible on Windows (accessibility_msw.cpp).
// UI thread only.
#include <wx/string.h>

class wxWindow;

namespace corvanta::updater {

void set_accessible_name(wxWindow* window, const wxString& name);
// Marks a top-level window as a dialog (wxGTK exposes every top-level window as a frame).
void set_accessible_dialog_role(wxWindow* window);
// Marks a top-level window as an alert (an error box) named by its title.
void set_accessible_alert_role(wxWindow* window, const wxString& title);

}  // namespace corvanta::updater
