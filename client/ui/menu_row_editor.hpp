#pragma once
// The rows of a wxListBox as the menu row diff edits them, so a refreshed menu changes
// the shown list in place instead of rebuilding it.
// Thread: user-interface thread only.

#include "client/menu/menu_diff.hpp"

class wxListBox;

namespace corvanta::ui {

class ListBoxRowEditor final : public menu::MenuRowEditor {
 public:
  explicit ListBoxRowEditor(wxListBox& list) : list_(list) {}
  std::size_t row_count() const override;
  void delete_row(std::size_t index) override;
  void insert_row(std::size_t index, const std::string& text) override;
  void set_row_text(std::size_t index, const std::string& text) override;

 private:
  wxListBox& list_;
};

}  // namespace corvanta::ui
