#include "client/ui/menu_list.hpp"

#include "client/audio/engine/sound_manager.hpp"
#include "client/core/log.hpp"
#include "client/menu/grid_navigation.hpp"
#include "client/menu/menu_diff.hpp"
#include "client/menu/menu_focus.hpp"
#include "client/ui/menu_row_editor.hpp"

#include <wx/arrstr.h>

#include <chrono>
#include <exception>

namespace corvanta::ui {
namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool is_plain(const wxKeyEvent& event) { return !event.ControlDown() && !event.ShiftDown() && !event.AltDown(); }

// The character a type-ahead key stands for: a lower-case letter, a digit or a space.
std::optional<char> search_character(int key_code) {
  if (key_code >= 'A' && key_code <= 'Z') return static_cast<char>(key_code - 'A' + 'a');
  if (key_code >= 'a' && key_code <= 'z') return static_cast<char>(key_code);
  if (key_code >= '0' && key_code <= '9') return static_cast<char>(key_code);
  if (key_code == WXK_SPACE) return ' ';
  return std::nullopt;
}

template <typename Action>
void guarded(const char* what, Action&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    log::print_error(what, error.what());
  } catch (...) {
    log::print_error(what, "unknown error");
  }
}

// Sets a flag for one scope and puts back what it was, also when the scope throws.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = outer_; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
  bool outer_;
};

}  // namespace

MenuList::MenuList(wxWindow* parent, audio::SoundManager* sound_manager, long style, wxWindowID id)
    : wxListBox(parent, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, style),
      sound_manager_(sound_manager),
      clock_(steady_seconds) {
  // A handler that fails leaves the key or the event unhandled and the list as it is.
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { guarded("menu list key", [&] { on_key_down(event); }); });
  Bind(wxEVT_CHAR, [this](wxKeyEvent& event) { guarded("menu list character", [&] { on_char(event); }); });
  Bind(wxEVT_LISTBOX_DCLICK,
       [this](wxCommandEvent& event) { guarded("menu list activation", [&] { on_listbox_dclick(event); }); });
  Bind(wxEVT_LISTBOX,
       [this](wxCommandEvent& event) { guarded("menu list selection", [&] { on_selection_change(event); }); });
}

void MenuList::enable_multiletter_navigation(bool enabled) {
  multiletter_enabled_ = enabled;
  if (!enabled) type_ahead_.clear_search_buffer();
}

void MenuList::enable_grid_mode(bool enabled, long long width) {
  grid_enabled_ = enabled;
  grid_width_ = width < 1 ? 1 : width;
}

// --- keys --------------------------------------------------------------------

void MenuList::on_key_down(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_TAB) {
    move_focus(!event.ShiftDown());
    return;
  }
  const bool arrow = key == WXK_LEFT || key == WXK_RIGHT || key == WXK_UP || key == WXK_DOWN;
  if (grid_enabled_ && arrow) {
    _handle_grid_navigation(key);
    return;
  }
  if (!grid_enabled_ && (key == WXK_UP || key == WXK_DOWN) && GetCount() == 1) {
    _repeat_single_item();
    return;
  }
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && is_plain(event)) {
    _on_activation();
    return;
  }
  if (const std::optional<char> typed = search_character(key)) {
    if (!multiletter_enabled_) return;
    if (event.AltDown()) {
      event.Skip();
      return;
    }
    _find_and_select(*typed);
    return;
  }
  // The list box's own moves; they come back as selection changes, which sound.
  key_in_toolkit_ = true;
  CallAfter([this] { key_in_toolkit_ = false; });
  event.Skip();
}

void MenuList::on_char(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_TAB) {
    move_focus(!event.ShiftDown());
    return;
  }
  event.Skip();
}

void MenuList::move_focus(bool forward) {
  Navigate(forward ? wxNavigationKeyEvent::IsForward : wxNavigationKeyEvent::IsBackward);
}

void MenuList::_find_and_select(char typed) {
  const menu::TypeAheadResult found = type_ahead_.type(typed, clock_(), row_texts(), selected_row());
  if (!found.select) return;
  select_row(*found.select);
  _play_selection_sound(static_cast<int>(*found.select));
}

void MenuList::_handle_grid_navigation(int key_code) {
  menu::GridDirection direction = menu::GridDirection::down;
  if (key_code == WXK_LEFT) direction = menu::GridDirection::left;
  if (key_code == WXK_RIGHT) direction = menu::GridDirection::right;
  if (key_code == WXK_UP) direction = menu::GridDirection::up;
  const std::optional<std::size_t> target =
      menu::handle_grid_navigation(selected_row(), GetCount(), grid_width_, direction);
  if (!target) return;
  select_row(*target);
  _play_selection_sound(static_cast<int>(*target));
}

void MenuList::_repeat_single_item() {
  if (GetCount() != 1) return;
  // Unselecting first makes the toolkit announce the row again to the screen reader.
  {
    const ScopedFlag quiet(selecting_by_program_);
    SetSelection(wxNOT_FOUND);
  }
  select_row(0);
  wxCommandEvent moved(wxEVT_LISTBOX, GetId());
  moved.SetEventObject(this);
  moved.SetInt(0);
  moved.SetString(GetString(0));
  ProcessWindowEvent(moved);
}

// --- activation and selection ------------------------------------------------

void MenuList::on_listbox_dclick(wxCommandEvent&) {
  // The toolkit also reports some keys as an activation; those are not the mouse.
  if (key_in_toolkit_) return;
  if (forward_modified_enter()) return;
  _on_activation();
}

void MenuList::_on_activation() {
  if (sound_manager_ != nullptr) guarded("play_menuenter", [this] { sound_manager_->play_menuenter(); });
  for (wxWindow* window = GetParent(); window != nullptr; window = window->GetParent()) {
    if (auto* owner = dynamic_cast<MenuActivationHandler*>(window)) {
      guarded("on_menu_activate", [owner] { owner->on_menu_activate(); });
      return;
    }
  }
}

void MenuList::on_selection_change(wxCommandEvent& event) {
  if (selecting_by_program_) return;
  _play_selection_sound(GetSelection());
  event.Skip();
}

void MenuList::_play_selection_sound(int index) {
  if (sound_manager_ == nullptr) return;
  std::string sound;
  if (index >= 0 && static_cast<unsigned>(index) < GetCount()) sound = row_sound(static_cast<std::size_t>(index));
  guarded("play", [&] {
    if (!sound.empty()) {
      sound_manager_->play(sound, 1.0);
    } else {
      sound_manager_->play_menuclick();
    }
  });
}

std::string MenuList::row_sound(std::size_t index) const {
  if (index >= GetCount() || !HasClientObjectData()) return {};
  const auto* data = dynamic_cast<const MenuRowSound*>(GetClientObject(static_cast<unsigned>(index)));
  return data != nullptr ? data->sound : std::string();
}

std::optional<std::size_t> MenuList::selected_row() const {
  const int selected = GetSelection();
  if (selected == wxNOT_FOUND) return std::nullopt;
  return static_cast<std::size_t>(selected);
}

void MenuList::select_row(std::size_t index) {
  if (index >= GetCount()) return;
  const ScopedFlag quiet(selecting_by_program_);
  SetSelection(static_cast<int>(index));
  move_keyboard_cursor(index);
  EnsureVisible(static_cast<int>(index));
}

std::vector<std::string> MenuList::row_texts() const {
  std::vector<std::string> texts;
  const unsigned count = GetCount();
  texts.reserve(count);
  for (unsigned i = 0; i < count; ++i) texts.push_back(GetString(i).utf8_string());
  return texts;
}

// --- an arriving menu --------------------------------------------------------

void MenuList::show_menu(const menu::MenuRows& rows, const std::vector<Json>& old_ids, bool same_menu,
                         const Json& position, bool take_focus) {
  // Removing the selected row makes the toolkit report a selection change: no move of
  // the player's, so no sound.
  const ScopedFlag quiet(selecting_by_program_);
  if (!same_menu || IsEmpty()) {
    rebuild(rows, position, take_focus);
  } else {
    refresh_in_place(rows, old_ids, position);
  }
  _update_menu_sounds(rows.sounds);
}

void MenuList::rebuild(const menu::MenuRows& rows, const Json& position, bool take_focus) {
  wxArrayString texts;
  texts.reserve(rows.texts.size());
  for (const std::string& text : rows.texts) texts.push_back(wxString::FromUTF8(text));
  Clear();
  if (!texts.empty()) Append(texts);
  if (take_focus) SetFocus();
  if (!rows.texts.empty()) select_row(menu::resolve_menu_focus_index(nullptr, rows.ids, 0, false, position));
}

void MenuList::refresh_in_place(const menu::MenuRows& rows, const std::vector<Json>& old_ids, const Json& position) {
  const std::vector<std::string> shown = row_texts();
  const int selected = GetSelection();
  ListBoxRowEditor editor(*this);
  menu::apply_menu_diff(menu::compute_menu_diff(shown, rows.texts, &old_ids, &rows.ids), editor);
  if (rows.texts.empty() || IsEmpty()) return;
  const std::size_t target =
      menu::resolve_menu_focus_index(&old_ids, rows.ids, selected == wxNOT_FOUND ? -1 : selected, true, position);
  if (static_cast<int>(target) != GetSelection()) select_row(target);
}

void MenuList::_update_menu_sounds(const std::vector<std::optional<std::string>>& sounds) {
  static const std::string none;
  const unsigned count = GetCount();
  const bool has_data = HasClientObjectData();
  for (unsigned i = 0; i < count; ++i) {
    const std::string& wanted = i < sounds.size() && sounds[i] ? *sounds[i] : none;
    const auto* current = has_data ? dynamic_cast<const MenuRowSound*>(GetClientObject(i)) : nullptr;
    if ((current != nullptr ? current->sound : none) == wanted) continue;  // unchanged rows keep their data
    SetClientObject(i, wanted.empty() ? nullptr : new MenuRowSound(wanted));
  }
}

}  // namespace corvanta::ui
