#pragma once
// The client's message box: a modal dialog with a title, a message and the buttons the
// caller asks for. GTK's stock box is named after its icon ("Warning", "Error"), so a
// screen reader announced the icon instead of the box, and it holds no wx controls the
// interface cues could be bound to. This one is an alert named by its title whose
// description is its message, so Orca reads it whole; the focus is on the default
// button once it is shown, and its buttons give the focus and press cues.
//
// When it closes, the focus goes back to the control that had it when the box opened
// (or the one the caller names; dialog_focus.hpp).
//
// Keys: Enter presses the focused button (the default one, OK or Yes, when the box
// opens). Escape and the close button answer Cancel when the box has one, No on a
// Yes/No box and OK on a box with OK alone.
// Thread: user-interface thread.

#include "client/ui/sound_bindings.hpp"

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <string>

class wxButton;
class wxCommandEvent;
class wxSizer;

namespace corvanta::ui {

// What the box tells of: it chooses the icon.
enum class BoxKind { information, warning, error, question };
// The buttons; the affirmative one (OK or Yes) is the default.
enum class BoxButtons { ok, ok_cancel, yes_no, yes_no_cancel };

class MessageBox final : public wxDialog {
 public:
  static constexpr int WRAP_WIDTH = 380;  // pixels; longer messages wrap

  // `parent` may be null: the box then centres on the screen. `engine` may be null
  // (no cues) and must outlive the box.
  MessageBox(wxWindow* parent, const std::string& title, const std::string& message, BoxKind kind, BoxButtons buttons,
             audio::SoundManager* engine);

  // Shows the box modally. The answer as wxMessageBox gives it: wxOK, wxYES, wxNO or
  // wxCANCEL. When the box's window closes meanwhile (see modal_scope.hpp), a question
  // ends at once with its Escape answer, and a box with OK alone is waited for.
  int ask();

  BoxKind kind() const { return kind_; }

  // Where the focus goes when the box closes, instead of where it was.
  void return_focus_to(wxWindow* control) { focus_after_ = control; }
  void EndModal(int code) override;

 private:
  void build(const std::string& message, BoxButtons buttons);
  void add_icon(wxSizer* row);
  void on_button(wxCommandEvent& event);

  BoxKind kind_;
  BoxButtons buttons_;
  wxButton* default_button_ = nullptr;
  wxWeakRef<wxWindow> focus_after_;
  SoundBindings sounds_;
};

// Shows a box and returns its answer (wxOK, wxYES, wxNO or wxCANCEL). `focus_after`,
// when given, takes the focus once the box has closed.
int show_message_box(wxWindow* parent, const std::string& title, const std::string& message, BoxKind kind,
                     BoxButtons buttons = BoxButtons::ok, audio::SoundManager* engine = nullptr,
                     wxWindow* focus_after = nullptr);

}  // namespace corvanta::ui
