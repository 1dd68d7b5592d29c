#pragma once
// The row diff that turns the shown menu into a refreshed one in place, so the
// screen reader keeps its place instead of hearing a rebuilt list.
// Thread: stateless; the window calls it on the user-interface thread.

#include "client/core/values.hpp"

#include <string>
#include <vector>

namespace corvanta::menu {

struct DiffOp {
  enum class Kind { remove, insert, update };
  Kind kind;
  std::size_t index;
  std::string text;  // empty for remove
  bool operator==(const DiffOp&) const = default;
};

// By id when both id lists are given, match their text lists in length and are unique
// and stable; else one update per changed index when the lengths agree; else the
// longest common subsequence of the texts (ties prefer the insert).
std::vector<DiffOp> compute_menu_diff(const std::vector<std::string>& old_texts,
                                      const std::vector<std::string>& new_texts, const std::vector<Json>* old_ids,
                                      const std::vector<Json>* new_ids);

// Deletes ids only in the old list; then, walking the new rows, inserts new ids,
// deletes and re-inserts moved ones, updates changed texts. Correct, not minimal.
std::vector<DiffOp> compute_menu_diff_by_id(const std::vector<std::string>& old_texts,
                                            const std::vector<std::string>& new_texts, const std::vector<Json>& old_ids,
                                            const std::vector<Json>& new_ids);

// The longest-common-subsequence edit script alone (exposed for tests and benchmarks).
std::vector<DiffOp> compute_text_diff(const std::vector<std::string>& old_texts,
                                      const std::vector<std::string>& new_texts);

// What apply_menu_diff changes: the list box in the window, a vector in tests.
class MenuRowEditor {
 public:
  virtual ~MenuRowEditor() = default;
  virtual std::size_t row_count() const = 0;
  virtual void delete_row(std::size_t index) = 0;
  virtual void insert_row(std::size_t index, const std::string& text) = 0;
  virtual void set_row_text(std::size_t index, const std::string& text) = 0;
};

// Deletes from the highest index down, then inserts in list order, then updates.
// Operations whose index falls outside the list are skipped rather than trusted.
void apply_menu_diff(const std::vector<DiffOp>& ops, MenuRowEditor& rows);

class VectorRowEditor final : public MenuRowEditor {
 public:
  explicit VectorRowEditor(std::vector<std::string>& rows) : rows_(rows) {}
  std::size_t row_count() const override { return rows_.size(); }
  void delete_row(std::size_t index) override;
  void insert_row(std::size_t index, const std::string& text) override;
  void set_row_text(std::size_t index, const std::string& text) override;

 private:
  std::vector<std::string>& rows_;
};

}  // namespace corvanta::menu
