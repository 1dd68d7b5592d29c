#include "client/ui/modal_scope.hpp"

#include <wx/dialog.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvanta::ui {
namespace {

struct OpenModal {
  wxDialog* dialog;
  OnWindowClose rule;
  bool ending = false;
};

struct PendingClose {
  wxWindow* window;
  std::function<void()> close;
  bool posted = false;  // the modals have ended; the close waits in the event queue
};

// Innermost last. Only the user-interface thread touches these.
std::vector<OpenModal>& open_modals() {
  static std::vector<OpenModal> open;
  return open;
}

std::vector<PendingClose>& pending_closes() {
  static std::vector<PendingClose> pending;
  return pending;
}

// Whether `window` is the dialog's parent, or a window above that.
bool belongs_to(const wxWindow* dialog, const wxWindow* window) {
  for (const wxWindow* above = dialog->GetParent(); above != nullptr; above = above->GetParent()) {
    if (above == window) return true;
  }
  return false;
}

bool any_open_on(const wxWindow* window) {
  const auto& open = open_modals();
  return std::any_of(open.begin(), open.end(),
                     [window](const OpenModal& modal) { return belongs_to(modal.dialog, window); });
}

int escape_id_of(const wxDialog& dialog) {
  const int id = dialog.GetEscapeId();
  return id == wxID_ANY || id == wxID_NONE ? wxID_CANCEL : id;
}

// Ends the innermost modal when it belongs to `window` and may end first. Only the
// innermost: the toolkit ends the innermost loop whichever modal is asked, so the
// next one is ended once this one has returned.
void end_innermost(const wxWindow* window) {
  auto& open = open_modals();
  if (open.empty()) return;
  OpenModal& top = open.back();
  if (top.ending || top.rule != OnWindowClose::end_first || !belongs_to(top.dialog, window)) return;
  if (!top.dialog->IsModal()) return;
  top.ending = true;
  top.dialog->EndModal(escape_id_of(*top.dialog));
}

void post_close(wxWindow* window) {
  window->CallAfter([window] {
    auto& pending = pending_closes();
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [window](const PendingClose& entry) { return entry.window == window; });
    if (found == pending.end()) return;
    std::function<void()> close = std::move(found->close);
    pending.erase(found);
    if (close) close();
  });
}

// After a modal has returned: each waiting close goes one step further.
void continue_pending_closes() {
  for (PendingClose& entry : pending_closes()) {
    if (entry.posted) continue;
    if (any_open_on(entry.window)) {
      end_innermost(entry.window);
    } else {
      entry.posted = true;
      // Events queued on a window are dropped with it, so this never outlives it.
      post_close(entry.window);
    }
  }
}

bool closing_above(const wxWindow& dialog) {
  const auto& pending = pending_closes();
  return std::any_of(pending.begin(), pending.end(),
                     [&dialog](const PendingClose& entry) { return belongs_to(&dialog, entry.window); });
}

class OpenModalRecord {
 public:
  OpenModalRecord(wxDialog& dialog, OnWindowClose rule) : dialog_(&dialog) { open_modals().push_back({dialog_, rule}); }
  ~OpenModalRecord() {
    auto& open = open_modals();
    open.erase(
        std::remove_if(open.begin(), open.end(), [this](const OpenModal& modal) { return modal.dialog == dialog_; }),
        open.end());
    continue_pending_closes();
  }
  OpenModalRecord(const OpenModalRecord&) = delete;
  OpenModalRecord& operator=(const OpenModalRecord&) = delete;

 private:
  wxDialog* dialog_;
};

}  // namespace

int show_modal(wxDialog& dialog, OnWindowClose rule) {
  if (closing_above(dialog)) return escape_id_of(dialog);
  OpenModalRecord record(dialog, rule);
  return dialog.ShowModal();
}

bool close_after_modals(wxWindow& window, std::function<void()> close) {
  auto& pending = pending_closes();
  const bool already = std::any_of(pending.begin(), pending.end(),
                                   [&window](const PendingClose& entry) { return entry.window == &window; });
  if (already) return true;
  if (!any_open_on(&window)) {
    if (close) close();
    return false;
  }
  pending.push_back({&window, std::move(close)});
  // A window destroyed some other way (the process ending) leaves no entry behind.
  window.Bind(wxEVT_DESTROY, [target = &window](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == target) {
      auto& entries = pending_closes();
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [target](const PendingClose& entry) { return entry.window == target; }),
                    entries.end());
    }
    event.Skip();
  });
  end_innermost(&window);
  return true;
}

bool close_pending(const wxWindow& window) {
  const auto& pending = pending_closes();
  return std::any_of(pending.begin(), pending.end(),
                     [&window](const PendingClose& entry) { return entry.window == &window; });
}

}  // namespace corvanta::ui
