#include "client/menu/type_ahead.hpp"

#include "client/menu/search_fold.hpp"

namespace corvanta::menu {
namespace {

bool folded_starts_with(const std::string& row, const std::string& folded_search) {
  return normalize_for_search(row).starts_with(folded_search);
}

std::size_t utf8_length(const std::string& s) {
  std::size_t count = 0;
  for (unsigned char c : s) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

TypeAheadResult TypeAhead::type(char ch, double now, const std::vector<std::string>& rows,
                                std::optional<std::size_t> selected) {
  if (now - last_keypress_time_ > search_timeout) search_buffer_.clear();
  search_buffer_ += ch;
  last_keypress_time_ = now;
  return _find_and_select(search_buffer_, rows, selected);
}

TypeAheadResult TypeAhead::_find_and_select(const std::string& search, const std::vector<std::string>& rows,
                                            std::optional<std::size_t> selected) {
  const std::string folded = normalize_for_search(search);
  // No selection (or one outside the list) is kept as the row count: a valid start
  // of 0 and never equal to a row.
  const std::size_t current = selected.value_or(rows.size()) < rows.size() ? *selected : rows.size();
  const bool has_current = current < rows.size();
  if (utf8_length(folded) > 1 && has_current && folded_starts_with(rows[current], folded)) return {};
  if (rows.empty()) return {};
  const std::size_t start = has_current ? current : 0;
  for (std::size_t step = 1; step <= rows.size(); ++step) {
    const std::size_t row = (start + step) % rows.size();
    if (folded_starts_with(rows[row], folded)) {
      if (row == current) return {};
      return {row};
    }
  }
  return {};
}

}  // namespace corvanta::menu
