// The menu list's toolkit parts on Windows: none are needed. The frame's key hook
// sees Enter with its modifiers before the list box does, and the Windows list box
// moves its focused row with its selection.
#include "client/ui/menu_list.hpp"

namespace corvanta::ui {

bool MenuList::forward_modified_enter() { return false; }

void MenuList::move_keyboard_cursor(std::size_t) {}

}  // namespace corvanta::ui
