#pragma once
// What the screen reader hears about a control: its accessible name, the dialog role
// of a dialog and the alert role of a message box. wxGTK leaves several controls
// unnamed (multi-line text, lists, spin controls), and shows dialogs as plain frames,
// so these are set on the GTK widgets' accessible objects, on the outer widget and on
// the inner one that takes the focus (accessibility_gtk.cpp); on Windows a wxAccessible
// of the control answers with them (accessibility_msw.cpp). Every name the dialogs set
// goes through here, so both systems get it.
// Thread: user-interface thread.

#include <wx/defs.h>

#include <string>

class wxButton;
class wxWindow;
class wxTopLevelWindow;

namespace corvanta::ui {

// The name the screen reader reads for the control. On GTK this also makes a check box
// or a button read by its own text (not by a text that stands before it), and has the
// focus of a text field or spin button reported ahead of the field's own events.
void set_accessible_name(wxWindow* control, const std::string& name);
// A hint read after the name, such as the rule a field must meet. When the hint is also
// shown, as `shown_as` beside the control, that text is tied to the control, so the
// screen reader does not read it a second time among the loose texts of the dialog.
void set_accessible_description(wxWindow* control, const std::string& description, wxWindow* shown_as = nullptr);
// A push button labelled `label` (UTF-8) whose accessible name is that label.
wxButton* named_button(wxWindow* parent, wxWindowID id, const std::string& label);
// Labels the toolkit's OK, Cancel, Yes and No buttons among `window`'s children in the
// player's language (the toolkit labels them in English) and names them so.
void label_stock_buttons(wxWindow* window);
// Gives a dialog window the dialog role (Orca then says "dialog").
void set_dialog_role(wxTopLevelWindow* dialog);
// Gives a message box the alert role, named `name` and described by `description`:
// Orca then reads the whole box, its title and its message, when it opens.
void set_alert_role(wxTopLevelWindow* box, const std::string& name, const std::string& description);
// Tells the screen reader now that `control` has the focus, before its window's own
// activation reaches it (the focus coming back from a message box): Orca then reads
// the control once, with the window it lies in, and not the window's activation and
// the control again after it. On Windows the system's own focus event does this.
void report_focus(wxWindow* control);

}  // namespace corvanta::ui
