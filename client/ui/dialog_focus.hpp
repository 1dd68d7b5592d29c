#pragma once
// A dialog opened right after another window closed can come up without the keyboard
// focus: the window manager (or, with none, the X server) hands the focus back to the
// closed window's parent after the new dialog is mapped. Once the dialog is shown it
// asks for the focus again and puts it on its first control, so the screen reader
// reads the dialog and not the window behind it.
//
// The other way round, a modal dialog or box that closes leaves the focus to the
// window manager, which may give it to nothing (without one, X gives it to the window
// under the pointer, or to none). So the focus is handed back explicitly to the control
// that had it before, and the screen reader is told of that control first.
// Thread: user-interface thread.

#include <wx/window.h>
#include <wx/weakref.h>

class wxTopLevelWindow;

namespace corvanta::ui {

// Also for a dialog shown already.
void focus_when_shown(wxTopLevelWindow* dialog, wxWindow* control);

// Puts the focus on `control`, activating its window when another one has the focus;
// when `control` is gone, hidden or disabled, activates `fallback`'s window, which then
// takes the focus where it last had it. Returns the control now focused, or null.
wxWindow* give_focus_back(wxWindow* control, wxWindow* fallback);

// Hands the focus, when it goes out of scope, back to the control that had it when it
// was made: declared before a modal dialog, it acts once the dialog has closed.
class FocusReturn final {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  wxWeakRef<wxWindow> control_;
  wxWeakRef<wxWindow> window_;
};

}  // namespace corvanta::ui
