#include "client/ui/menu_row_editor.hpp"

#include <wx/listbox.h>

namespace corvanta::ui {

std::size_t ListBoxRowEditor::row_count() const { return list_.GetCount(); }

void ListBoxRowEditor::delete_row(std::size_t index) { list_.Delete(static_cast<unsigned>(index)); }

void ListBoxRowEditor::insert_row(std::size_t index, const std::string& text) {
  list_.Insert(wxString::FromUTF8(text), static_cast<unsigned>(index));
}

void ListBoxRowEditor::set_row_text(std::size_t index, const std::string& text) {
  const wxString shown = wxString::FromUTF8(text);
  // Setting the same text would still tell the screen reader the row changed.
  if (list_.GetString(static_cast<unsigned>(index)) != shown) list_.SetString(static_cast<unsigned>(index), shown);
}

}  // namespace corvanta::ui
