#pragma once
// The history control of each message buffer, in one place of the window.
//
// Moving to another buffer shows that buffer's own control instead of filling one
// control with the buffer's whole text, so a move costs the same after a long evening
// as at its start, and so does a line. Each control holds what filling it from its
// buffer would show: all of the buffer's messages (muted ones too). The control on
// screen follows the live rule instead (a message the window does not show now is not
// appended there); what it left out goes in its place once it is hidden again. A
// muted buffer is viewed as an empty control.
// Thread: user-interface thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxSizer;
class wxTextCtrl;
class wxWindow;

namespace corvanta::ui {

class HistoryViews {
 public:
  // Controls are made on `parent` and placed in `place` (a sizer of their own);
  // `prepare` is called on each new one (its accessible name, its events).
  HistoryViews(wxWindow* parent, wxSizer* place, std::function<void(wxTextCtrl&)> prepare);
  ~HistoryViews();
  HistoryViews(const HistoryViews&) = delete;
  HistoryViews& operator=(const HistoryViews&) = delete;

  // The control on screen.
  wxTextCtrl* shown() const { return shown_; }
  // Every control made so far.
  std::vector<wxTextCtrl*> controls() const;

  // A message of `buffer` (a normalised name; stored in "all" too unless it is "all"),
  // appended to the control on screen only when `show_now`.
  void add(const std::string& buffer, const std::string& text, bool show_now);
  // Puts the buffer's control on screen, or the empty one when `empty`. True when the
  // control on screen changed.
  bool show(const std::string& buffer, bool empty);

 private:
  struct View;
  View& view_of(const std::string& buffer);
  wxTextCtrl* make_control();
  void store(View& view, const std::string& text);
  void restore_left_out(View& view);

  wxWindow* parent_;
  wxSizer* place_;
  std::function<void(wxTextCtrl&)> prepare_;
  std::map<std::string, std::unique_ptr<View>> views_;
  std::unique_ptr<View> empty_;
  View* on_screen_ = nullptr;
  wxTextCtrl* shown_ = nullptr;
};

}  // namespace corvanta::ui
