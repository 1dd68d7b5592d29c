// The parts of the menu list that speak to GTK itself.
#include "client/ui/menu_list.hpp"

#include <gtk/gtk.h>

namespace corvanta::ui {

bool MenuList::forward_modified_enter() {
  // GTK's list box turns Enter into an activation before any key handler sees it,
  // whatever modifiers are held. Only a plain Enter activates; Enter with Control,
  // Shift or Alt goes to the frame's key hook, as a key of its own.
  GdkEvent* current = gtk_get_current_event();
  if (current == nullptr) return false;
  const bool key = current->type == GDK_KEY_PRESS;
  const guint state = key ? current->key.state : 0;
  gdk_event_free(current);
  const bool control = (state & GDK_CONTROL_MASK) != 0, shift = (state & GDK_SHIFT_MASK) != 0,
             alt = (state & GDK_MOD1_MASK) != 0;
  if (!key || !(control || shift || alt)) return false;
  wxKeyEvent hook(wxEVT_CHAR_HOOK);
  hook.m_keyCode = WXK_RETURN;
  hook.SetControlDown(control);
  hook.SetShiftDown(shift);
  hook.SetAltDown(alt);
  hook.SetEventObject(this);
  if (wxWindow* frame = wxGetTopLevelParent(this)) frame->ProcessWindowEvent(hook);
  return true;
}

void MenuList::move_keyboard_cursor(std::size_t index) {
  // The toolkit's keyboard cursor (where the next arrow starts, and the row the screen
  // reader calls focused) stays behind unless it is moved with the selection.
  if (m_treeview == nullptr) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(index), -1);
  GTKDisableEvents();
  gtk_tree_view_set_cursor(m_treeview, path, nullptr, FALSE);
  GTKEnableEvents();
  gtk_tree_path_free(path);
}

}  // namespace corvanta::ui
