#pragma once
// Modal dialogs that their window cannot be pulled from under.
//
// A modal runs its own event loop on the caller's stack, and packets, timers and
// posted calls are handled inside it: one of them may close the window the modal
// belongs to. Destroyed there, the window would take the modal (its child) and the
// caller's `this` with it. So every modal runs through `show_modal` (message boxes
// through MessageBox::ask), which records it as open on the windows above it, and a
// window is closed through `close_after_modals`: at once when nothing is open on it;
// otherwise the open modals end first, innermost first — a question or a dialog with
// the answer that changes nothing (its escape answer), a box that only tells
// something once the player has read it — and the window closes right after the last
// one has returned. While such a close is pending no new modal opens on the window:
// `show_modal` answers with the escape id at once.
// Thread: user-interface thread.

#include <functional>

class wxDialog;
class wxWindow;

namespace corvanta::ui {

// What a close of the modal's window does to the modal.
enum class OnWindowClose {
  end_first,  // the modal ends at once with its escape answer
  wait,       // the close waits until the player has dismissed it
};

// Shows `dialog` modally and returns its ShowModal result; the dialog's escape id
// when its window is closing (the dialog is then not shown).
int show_modal(wxDialog& dialog, OnWindowClose rule = OnWindowClose::end_first);

// Runs `close` now when no modal is open on `window` (or a dialog above it), else
// once the open ones have ended as their rules say. Returns true when it waits.
// `close` runs at most once, posted to the event loop when it waited.
bool close_after_modals(wxWindow& window, std::function<void()> close);

// Whether a close of `window` waits for its modals.
bool close_pending(const wxWindow& window);

}  // namespace corvanta::ui
