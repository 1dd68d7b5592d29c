#pragma once
// Type-ahead search over the rows of the menu list.
//
// A pause longer than `search_timeout` starts a new search; quick keys refine it.
// Time comes from the caller (seconds on any steady clock), so the rules are tested
// without waiting.
// Thread: owned by the menu list, user-interface thread only.

#include <optional>
#include <string>
#include <vector>

namespace corvanta::menu {

struct TypeAheadResult {
  std::optional<std::size_t> select;  // the row to select when the selection changes
};

class TypeAhead {
 public:
  double search_timeout = 0.15;

  // Adds `ch` (already lower case: a letter, a digit or a space) typed at `now` and
  // searches `rows` (shown texts) from `selected`.
  TypeAheadResult type(char ch, double now, const std::vector<std::string>& rows, std::optional<std::size_t> selected);

  void clear_search_buffer() { search_buffer_.clear(); }
  const std::string& search_buffer() const { return search_buffer_; }

 private:
  // The search alone, for a given buffer.
  static TypeAheadResult _find_and_select(const std::string& search, const std::vector<std::string>& rows,
                                          std::optional<std::size_t> selected);

  std::string search_buffer_;
  double last_keypress_time_ = 0;
};

}  // namespace corvanta::menu
