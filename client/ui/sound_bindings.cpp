#include "client/ui/sound_bindings.hpp"

#include "client/audio/engine/sound_manager.hpp"
#include "client/core/log.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/window.h>

#include <exception>
#include <vector>

namespace corvanta::ui {
namespace {

bool enters(std::optional<int> depth_limit, int level) { return !depth_limit || level < std::max(*depth_limit, 0); }

}  // namespace

SoundBindings::SoundBindings(wxWindow* window, audio::SoundManager* engine) : window_(window), engine_(engine) {}

SoundBindings::~SoundBindings() {
  // The window's controls outlive this object by a little (a window's children are
  // destroyed after its members); none of them may call back into it.
  for (wxWindow* control : std::vector<wxWindow*>(bound_.begin(), bound_.end())) unbind_sfx_from_control(control);
  for (wxWindow* control : std::vector<wxWindow*>(focus_bound_.begin(), focus_bound_.end())) {
    toggle_focus_sfx(false, control);
  }
}

void SoundBindings::bind_sounds(bool focus_sounds, std::optional<int> depth_limit) {
  toggle_focus_sfx(focus_sounds);
  bind_sfx_to_area(window_, depth_limit);
}

void SoundBindings::bind_listed_sounds(const std::vector<wxWindow*>& controls) {
  toggle_focus_sfx(true);
  for (wxWindow* control : controls) bind_sfx_to_control(control);
}

std::shared_ptr<audio::Stream> SoundBindings::play_sfx(const std::string& cue) {
  if (engine_ == nullptr) return nullptr;
  try {
    return engine_->play_ui_cue(cue);
  } catch (const std::exception& error) {
    log::print_error("play_sfx", error.what());
  }
  return nullptr;
}

void SoundBindings::toggle_focus_sfx(bool on, wxWindow* control) {
  if (control == nullptr) control = window_;
  if (on == focus_bound_.contains(control)) return;
  if (on) {
    control->Bind(wxEVT_CHILD_FOCUS, &SoundBindings::on_focus_sfx, this);
    focus_bound_.insert(control);
  } else {
    control->Unbind(wxEVT_CHILD_FOCUS, &SoundBindings::on_focus_sfx, this);
    focus_bound_.erase(control);
  }
}

void SoundBindings::bind_sfx_to_control(wxWindow* control, bool focus_sounds) {
  if (control == nullptr) return;
  if (focus_sounds) toggle_focus_sfx(true, control);
  if (!bound_.insert(control).second) return;
  control->Bind(wxEVT_DESTROY, &SoundBindings::on_destroyed, this);
  // The kinds are tested independently: a check-list box is also a list box.
  if (wxDynamicCast(control, wxCheckListBox)) {
    control->Bind(wxEVT_CHECKLISTBOX, &SoundBindings::on_checklistbox_sfx, this);
  }
  if (wxDynamicCast(control, wxListBox)) control->Bind(wxEVT_LISTBOX, &SoundBindings::on_listbox_sfx, this);
  if (wxDynamicCast(control, wxButton)) control->Bind(wxEVT_BUTTON, &SoundBindings::on_button_sfx, this);
  if (wxDynamicCast(control, wxCheckBox)) control->Bind(wxEVT_CHECKBOX, &SoundBindings::on_checkbox_sfx, this);
  if (wxDynamicCast(control, wxChoice)) control->Bind(wxEVT_CHOICE, &SoundBindings::on_choice_sfx, this);
}

void SoundBindings::unbind_sfx_from_control(wxWindow* control, bool focus_sounds) {
  if (control == nullptr) return;
  if (focus_sounds) toggle_focus_sfx(false, control);
  if (bound_.erase(control) == 0) return;
  control->Unbind(wxEVT_DESTROY, &SoundBindings::on_destroyed, this);
  control->Unbind(wxEVT_CHECKLISTBOX, &SoundBindings::on_checklistbox_sfx, this);
  control->Unbind(wxEVT_LISTBOX, &SoundBindings::on_listbox_sfx, this);
  control->Unbind(wxEVT_BUTTON, &SoundBindings::on_button_sfx, this);
  control->Unbind(wxEVT_CHECKBOX, &SoundBindings::on_checkbox_sfx, this);
  control->Unbind(wxEVT_CHOICE, &SoundBindings::on_choice_sfx, this);
}

template <typename Visit>
void SoundBindings::visit_area(wxWindow* root, std::optional<int> depth_limit, int level, const Visit& visit) {
  if (root == nullptr) return;
  for (wxWindow* child : root->GetChildren()) {
    if (child->IsTopLevel()) continue;  // a dialog opened over this window binds its own
    visit(child);
    if (wxDynamicCast(child, wxPanel) && enters(depth_limit, level)) visit_area(child, depth_limit, level + 1, visit);
  }
}

void SoundBindings::bind_sfx_to_area(wxWindow* root, std::optional<int> depth_limit, int level) {
  visit_area(root, depth_limit, level, [this](wxWindow* control) { bind_sfx_to_control(control); });
}

void SoundBindings::unbind_sfx_from_area(wxWindow* root, std::optional<int> depth_limit, int level) {
  visit_area(root, depth_limit, level, [this](wxWindow* control) { unbind_sfx_from_control(control); });
}

// --- handlers ------------------------------------------------------------------

void SoundBindings::on_focus_sfx(wxChildFocusEvent& event) {
  event.Skip();
  // The event names the child of the container on the way up; the cue is the
  // focused control's own.
  wxWindow* control = wxWindow::FindFocus();
  if (control == nullptr) control = event.GetWindow();
  if (auto* list = wxDynamicCast(control, wxCheckListBox)) {
    play_checklist_cue(list, std::nullopt);
  } else if (wxDynamicCast(control, wxListBox)) {
    play_sfx("list_move");
  } else if (wxDynamicCast(control, wxChoice)) {
    play_sfx("dropdown_move");
  } else if (wxDynamicCast(control, wxCheckBox)) {
    play_checkbox_cue(control, std::nullopt);
  } else {
    play_sfx("element_focus");
  }
}

void SoundBindings::on_button_sfx(wxCommandEvent& event) {
  event.Skip();
  play_sfx("button_press");
}

void SoundBindings::on_checkbox_sfx(wxCommandEvent& event) {
  event.Skip();
  play_checkbox_cue(dynamic_cast<wxWindow*>(event.GetEventObject()), event.GetInt());
}

void SoundBindings::on_listbox_sfx(wxCommandEvent& event) {
  event.Skip();
  // A move of the selection, also in a check-list box; ticking an item is the
  // check-list event's.
  play_sfx("list_move");
}

void SoundBindings::on_checklistbox_sfx(wxCommandEvent& event) {
  event.Skip();
  play_checklist_cue(dynamic_cast<wxWindow*>(event.GetEventObject()), event.GetInt());
}

void SoundBindings::on_choice_sfx(wxCommandEvent& event) {
  event.Skip();
  play_sfx("dropdown_move");
}

void SoundBindings::on_destroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  // The event also passes up from the control's own children.
  if (auto* control = dynamic_cast<wxWindow*>(event.GetEventObject()); control != nullptr) forget(control);
}

void SoundBindings::play_checkbox_cue(wxWindow* control, std::optional<int> state) {
  auto* box = wxDynamicCast(control, wxCheckBox);
  if (!state && box != nullptr) state = static_cast<int>(box->Get3StateValue());
  if (!state || *state == wxNOT_FOUND) {
    play_sfx("error");
    return;
  }
  play_sfx(*state != wxCHK_UNCHECKED ? "checkbox_on" : "checkbox_off");
}

void SoundBindings::play_checklist_cue(wxWindow* control, std::optional<int> index) {
  auto* list = wxDynamicCast(control, wxCheckListBox);
  if (!index && list != nullptr) index = list->GetSelection();
  if (list == nullptr || !index || *index == wxNOT_FOUND || list->IsEmpty() ||
      static_cast<unsigned>(*index) >= list->GetCount()) {
    play_sfx("list_move");
    return;
  }
  play_sfx(list->IsChecked(static_cast<unsigned>(*index)) ? "checkbox_list_on" : "checkbox_list_off");
}

void SoundBindings::forget(wxWindow* control) {
  if (bound_.contains(control)) unbind_sfx_from_control(control);
  if (focus_bound_.contains(control)) toggle_focus_sfx(false, control);
}

}  // namespace corvanta::ui
