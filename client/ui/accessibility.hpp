#pragma once
// What the screen reader hears about a control: its accessible name, and the dialog
// role of a dialog. wxGTK leaves several controls unnamed (multi-line text, lists,
// spin controls), and shows dialogs as plain frames, so both are set on the GTK
// widgets' accessible objects, on the outer widget and on the inner one that takes
// the focus.
// Thread: user-interface thread.

#include <wx/defs.h>

#include <string>

class wxButton;
class wxWindow;
class wxTopLevelWindow;

namespace corvanta::ui {

void set_accessible_name(wxWindow* control, const std::string& name);
// A push button labelled `label` (UTF-8) whose accessible name is that label.
wxButton* named_button(wxWindow* parent, wxWindowID id, const std::string& label);
// Gives a dialog window the dialog role (Orca then says "dialog").
void set_dialog_role(wxTopLevelWindow* dialog);

}  // namespace corvanta::ui
