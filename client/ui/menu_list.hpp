#pragma once
// MenuList: the list box that shows the server's current menu. A single-selection list
// of text rows that also offers type-ahead over the rows (insensitive to accents and
// tone marks), a grid mode for the arrow keys, a repeat of the only row, activation by
// Enter or double-click reported to its owner, and a highlight sound for every move
// the player makes: the row's own sound when the server gave one, else the menu click.
// A selection made by program (an arriving menu) plays nothing.
//
// The list also carries out the list's side of an arriving menu (rebuild, or refresh
// in place through the row diff, and the rows' sounds), so the window and the
// benchmark run the same code.
// Thread: user-interface thread only.

#include "client/core/values.hpp"
#include "client/menu/menu_rows.hpp"
#include "client/menu/type_ahead.hpp"

#include <wx/clntdata.h>
#include <wx/listbox.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::audio {
class SoundManager;
}

namespace corvanta::ui {

// The owner of a menu list; the list walks up its parents to the first one of these.
class MenuActivationHandler {
 public:
  virtual ~MenuActivationHandler() = default;
  virtual void on_menu_activate() = 0;
};

// Client data of a row: the sound asset played when the row is highlighted.
class MenuRowSound final : public wxClientData {
 public:
  explicit MenuRowSound(std::string asset) : sound(std::move(asset)) {}
  std::string sound;
};

class MenuList final : public wxListBox {
 public:
  // Seconds on a steady clock; measures the pause between type-ahead keys.
  using Clock = std::function<double()>;

  // `sound_manager` may be null: the list then plays no sounds. It must outlive the list.
  MenuList(wxWindow* parent, audio::SoundManager* sound_manager, long style = wxLB_SINGLE | wxWANTS_CHARS,
           wxWindowID id = wxID_ANY);

  void enable_multiletter_navigation(bool enabled = true);
  void enable_grid_mode(bool enabled = true, long long width = 1);
  void clear_search_buffer() { type_ahead_.clear_search_buffer(); }
  bool multiletter_enabled() const { return multiletter_enabled_; }
  bool grid_enabled() const { return grid_enabled_; }
  long long grid_width() const { return grid_width_; }
  const std::string& search_buffer() const { return type_ahead_.search_buffer(); }
  double search_timeout() const { return type_ahead_.search_timeout; }
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // --- an arriving menu (the window has read the packet) ---
  // Rebuild when not `same_menu` or the list is empty, else refresh in place; then the
  // rows' sounds. `position` is the row asked for (only an integer counts).
  // `take_focus` applies to a rebuild only.
  void show_menu(const menu::MenuRows& rows, const std::vector<Json>& old_ids, bool same_menu, const Json& position,
                 bool take_focus);
  std::vector<std::string> row_texts() const;
  // Selects a row by program: no sound, and the keyboard cursor follows.
  void select_row(std::size_t index);
  // The row's own sound, or empty.
  std::string row_sound(std::size_t index) const;

 private:
  // --- event handlers ---
  void on_key_down(wxKeyEvent& event);
  void on_char(wxKeyEvent& event);
  void on_listbox_dclick(wxCommandEvent& event);
  void on_selection_change(wxCommandEvent& event);

  // Each row's client data: a MenuRowSound when its sound is non-empty, else none.
  void _update_menu_sounds(const std::vector<std::optional<std::string>>& sounds);
  void _find_and_select(char typed);
  void _handle_grid_navigation(int key_code);
  void _repeat_single_item();
  void _play_selection_sound(int index);
  void _on_activation();
  // A modified Enter that the toolkit reported as an activation goes to the frame's
  // key hook instead; true when the activation was such a key.
  bool forward_modified_enter();
  // Moves the toolkit's own keyboard cursor to the selected row (menu_list_gtk.cpp).
  void move_keyboard_cursor(std::size_t index);
  void move_focus(bool forward);
  std::optional<std::size_t> selected_row() const;
  void rebuild(const menu::MenuRows& rows, const Json& position, bool take_focus);
  void refresh_in_place(const menu::MenuRows& rows, const std::vector<Json>& old_ids, const Json& position);

  audio::SoundManager* sound_manager_;
  bool multiletter_enabled_ = true;
  bool grid_enabled_ = false;
  long long grid_width_ = 1;
  menu::TypeAhead type_ahead_;
  Clock clock_;
  // Set while the list changes its own selection, so the toolkit's echo is no move.
  bool selecting_by_program_ = false;
  // Set while a key other than Enter goes to the toolkit, which may report it as an
  // activation; only Enter and the mouse activate.
  bool key_in_toolkit_ = false;
};

}  // namespace corvanta::ui
