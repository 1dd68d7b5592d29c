#include "client/ui/history_views.hpp"

#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace corvanta::ui {
namespace {

constexpr const char* ALL = "all";

wxString wx(const std::string& text) { return wxString::FromUTF8(text); }

// One line at the end; the caret stays where the player was reading.
void append_line(wxTextCtrl& control, const std::string& text) {
  const long caret = control.GetInsertionPoint();
  // Only the last line is looked at (empty when the text ends with a line break).
  const int last_line = control.GetNumberOfLines() - 1;
  wxString addition;
  if (last_line >= 0 && control.GetLineLength(last_line) > 0) addition += "\n";
  addition += wx(text) + "\n";
  control.AppendText(addition);
  control.SetInsertionPoint(caret);
}

}  // namespace

struct HistoryViews::View {
  wxTextCtrl* control = nullptr;
  std::size_t messages = 0;  // every message of the buffer, those left out included
  // Left out while on screen: where each goes (its line) and its text, in order.
  struct LeftOut {
    std::size_t line;
    std::string text;
  };
  std::vector<LeftOut> left_out;
};

HistoryViews::HistoryViews(wxWindow* parent, wxSizer* place, std::function<void(wxTextCtrl&)> prepare)
    : parent_(parent), place_(place), prepare_(std::move(prepare)) {
  View& all = view_of(ALL);
  empty_ = std::make_unique<View>();
  empty_->control = make_control();
  all.control->Show();
  on_screen_ = &all;
  shown_ = all.control;
}

HistoryViews::~HistoryViews() = default;

std::vector<wxTextCtrl*> HistoryViews::controls() const {
  std::vector<wxTextCtrl*> all;
  for (const auto& [name, view] : views_) all.push_back(view->control);
  all.push_back(empty_->control);
  return all;
}

wxTextCtrl* HistoryViews::make_control() {
  auto* control = new wxTextCtrl(parent_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  control->Hide();
  place_->Add(control, 1, wxEXPAND);
  if (prepare_) prepare_(*control);
  return control;
}

HistoryViews::View& HistoryViews::view_of(const std::string& buffer) {
  std::unique_ptr<View>& view = views_[buffer];
  if (!view) {
    view = std::make_unique<View>();
    view->control = make_control();
  }
  return *view;
}

void HistoryViews::store(View& view, const std::string& text) {
  append_line(*view.control, text);
  ++view.messages;
}

void HistoryViews::add(const std::string& buffer, const std::string& text, bool show_now) {
  View* targets[] = {&view_of(buffer), buffer == ALL ? nullptr : &view_of(ALL)};
  for (View* view : targets) {
    if (view == nullptr) continue;
    if (view == on_screen_ && !show_now) {
      view->left_out.push_back({view->messages, text});
      ++view->messages;
    } else {
      store(*view, text);
    }
  }
}

void HistoryViews::restore_left_out(View& view) {
  for (const View::LeftOut& line : view.left_out) {
    // Earlier lines are all in place by now, so the line number is where it belongs.
    const long at = view.control->XYToPosition(0, static_cast<long>(line.line));
    if (at < 0) {
      append_line(*view.control, line.text);
    } else {
      view.control->Replace(at, at, wx(line.text) + "\n");
    }
  }
  view.left_out.clear();
}

bool HistoryViews::show(const std::string& buffer, bool empty) {
  View& next = empty ? *empty_ : view_of(buffer);
  if (&next == on_screen_) return false;
  View& leaving = *on_screen_;
  next.control->Show();
  leaving.control->Hide();
  restore_left_out(leaving);
  on_screen_ = &next;
  shown_ = next.control;
  place_->Layout();
  return true;
}

}  // namespace corvanta::ui
