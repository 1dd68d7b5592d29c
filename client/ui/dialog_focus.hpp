#pragma once
// A dialog opened right after another window closed can come up without the keyboard
// focus: the window manager (or, with none, the X server) hands the focus back to the
// closed window's parent after the new dialog is mapped. Once the dialog is shown it
// asks for the focus again and puts it on its first control, so the screen reader
// reads the dialog and not the window behind it.
// Thread: user-interface thread.

class wxTopLevelWindow;
class wxWindow;

namespace corvanta::ui {

void focus_when_shown(wxTopLevelWindow* dialog, wxWindow* control);

}  // namespace corvanta::ui
