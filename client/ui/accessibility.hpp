#pragma once
// What the screen reader hears about a control: its accessible name, and the dialog
// role of a dialog. wxGTK leaves several controls unnamed (multi-line text, lists,
// spin controls), and shows dialogs as plain frames, so both are set on the GTK
// widgets' accessible objects, on the outer widget and on the inner one that takes
// the focus.
// Thread: user-interface thread.

#include <string>

class wxWindow;
class wxTopLevelWindow;

namespace corvanta::ui {

void set_accessible_name(wxWindow* control, const std::string& name);
// A hint read after the name, such as the rule a field must meet.
void set_accessible_description(wxWindow* control, const std::string& description);
// Gives a dialog window the dialog role (Orca then says "dialog").
void set_dialog_role(wxTopLevelWindow* dialog);

}  // namespace corvanta::ui
