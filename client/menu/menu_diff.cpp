#include "client/menu/menu_diff.hpp"

#include "client/menu/menu_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace corvanta::menu {
namespace {

using Texts = std::vector<std::string>;

// Tables up to this many cells (a 1000-row menu against a 1000-row menu) are filled
// whole; larger ones are solved in linear memory.
constexpr std::size_t kFullTableCells = 1001 * 1001;

// The exact walk: fill the whole table, then walk back from the end, preferring the
// insert on a tie. `count` rows of each list starting at 0 take part.
std::vector<DiffOp> full_table_diff(const Texts& old_texts, const Texts& new_texts, std::size_t m, std::size_t n) {
  const std::size_t width = n + 1;
  std::vector<std::uint32_t> table((m + 1) * width, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  for (std::size_t i = 1; i <= m; ++i) {
    for (std::size_t j = 1; j <= n; ++j) {
      at(i, j) = old_texts[i - 1] == new_texts[j - 1] ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));
    }
  }
  std::vector<DiffOp> reversed;
  std::size_t i = m;
  std::size_t j = n;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && old_texts[i - 1] == new_texts[j - 1]) {
      --i;
      --j;
    } else if (j > 0 && (i == 0 || at(i, j - 1) >= at(i - 1, j))) {
      reversed.push_back({DiffOp::Kind::insert, j - 1, new_texts[j - 1]});
      --j;
    } else {
      reversed.push_back({DiffOp::Kind::remove, i - 1, {}});
      --i;
    }
  }
  return {reversed.rbegin(), reversed.rend()};
}

// Linear-memory longest common subsequence (Hirschberg): the matched pairs of
// old[a0, a1) and new[b0, b1), appended in order.
void lcs_row(const Texts& a, std::size_t a0, std::size_t a1, const Texts& b, std::size_t b0, std::size_t b1,
             bool backwards, std::vector<std::uint32_t>& out) {
  const std::size_t n = b1 - b0;
  out.assign(n + 1, 0);
  std::vector<std::uint32_t> prev(n + 1, 0);
  for (std::size_t step = 0; step < a1 - a0; ++step) {
    const std::string& x = backwards ? a[a1 - 1 - step] : a[a0 + step];
    std::swap(prev, out);
    out[0] = 0;
    for (std::size_t k = 1; k <= n; ++k) {
      const std::string& y = backwards ? b[b1 - k] : b[b0 + k - 1];
      out[k] = x == y ? prev[k - 1] + 1 : std::max(prev[k], out[k - 1]);
    }
  }
}

void hirschberg(const Texts& a, std::size_t a0, std::size_t a1, const Texts& b, std::size_t b0, std::size_t b1,
                std::vector<std::pair<std::size_t, std::size_t>>& matches) {
  if (a1 <= a0 || b1 <= b0) return;
  if (a1 - a0 == 1) {
    for (std::size_t j = b0; j < b1; ++j) {
      if (a[a0] == b[j]) {
        matches.emplace_back(a0, j);
        return;
      }
    }
    return;
  }
  const std::size_t mid = a0 + (a1 - a0) / 2;
  std::vector<std::uint32_t> forward;
  std::vector<std::uint32_t> backward;
  lcs_row(a, a0, mid, b, b0, b1, false, forward);
  lcs_row(a, mid, a1, b, b0, b1, true, backward);
  const std::size_t n = b1 - b0;
  std::size_t split = 0;
  std::uint32_t best = 0;
  for (std::size_t k = 0; k <= n; ++k) {
    const std::uint32_t total = forward[k] + backward[n - k];
    if (total > best || k == 0) {
      best = total;
      split = k;
    }
  }
  hirschberg(a, a0, mid, b, b0, b0 + split, matches);
  hirschberg(a, mid, a1, b, b0 + split, b1, matches);
}

std::vector<DiffOp> linear_memory_diff(const Texts& old_texts, const Texts& new_texts, std::size_t m, std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  hirschberg(old_texts, 0, m, new_texts, 0, n, matches);
  std::vector<DiffOp> ops;
  std::size_t i = 0;
  std::size_t j = 0;
  matches.emplace_back(m, n);  // sentinel: flush what follows the last match
  for (const auto& [mi, mj] : matches) {
    for (; i < mi; ++i) ops.push_back({DiffOp::Kind::remove, i, {}});
    for (; j < mj; ++j) ops.push_back({DiffOp::Kind::insert, j, new_texts[j]});
    ++i;
    ++j;
  }
  return ops;
}

}  // namespace

std::vector<DiffOp> compute_text_diff(const Texts& old_texts, const Texts& new_texts) {
  // A common tail is always kept by the walk (it takes a match before anything else),
  // so leaving it out of the table changes nothing but the table's size.
  std::size_t m = old_texts.size();
  std::size_t n = new_texts.size();
  while (m > 0 && n > 0 && old_texts[m - 1] == new_texts[n - 1]) {
    --m;
    --n;
  }
  if ((m + 1) * (n + 1) <= kFullTableCells) return full_table_diff(old_texts, new_texts, m, n);
  return linear_memory_diff(old_texts, new_texts, m, n);
}

std::vector<DiffOp> compute_menu_diff_by_id(const Texts& old_texts, const Texts& new_texts,
                                            const std::vector<Json>& old_ids, const std::vector<Json>& new_ids) {
  struct Place {
    std::size_t index;
    const std::string* text;
  };
  auto index_ids = [](const std::vector<Json>& ids, const Texts& texts) {
    std::unordered_map<std::string, Place> places;
    places.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size() && i < texts.size(); ++i) {
      if (ids[i].is_string()) places.emplace(ids[i].get<std::string>(), Place{i, &texts[i]});
    }
    return places;
  };
  const auto old_places = index_ids(old_ids, old_texts);
  const auto new_places = index_ids(new_ids, new_texts);

  std::vector<DiffOp> ops;
  for (std::size_t i = 0; i < old_ids.size() && i < old_texts.size(); ++i) {
    if (old_ids[i].is_string() && !new_places.contains(old_ids[i].get<std::string>())) {
      ops.push_back({DiffOp::Kind::remove, i, {}});
    }
  }
  for (std::size_t i = 0; i < new_ids.size() && i < new_texts.size(); ++i) {
    if (!new_ids[i].is_string()) continue;
    const auto old = old_places.find(new_ids[i].get<std::string>());
    if (old == old_places.end()) {
      ops.push_back({DiffOp::Kind::insert, i, new_texts[i]});
    } else if (old->second.index != i) {
      ops.push_back({DiffOp::Kind::remove, old->second.index, {}});
      ops.push_back({DiffOp::Kind::insert, i, new_texts[i]});
    } else if (*old->second.text != new_texts[i]) {
      ops.push_back({DiffOp::Kind::update, i, new_texts[i]});
    }
  }
  return ops;
}

std::vector<DiffOp> compute_menu_diff(const Texts& old_texts, const Texts& new_texts, const std::vector<Json>* old_ids,
                                      const std::vector<Json>* new_ids) {
  if (old_ids && new_ids && old_ids->size() == old_texts.size() && new_ids->size() == new_texts.size() &&
      menu_ids_are_unique_and_stable(*old_ids) && menu_ids_are_unique_and_stable(*new_ids)) {
    return compute_menu_diff_by_id(old_texts, new_texts, *old_ids, *new_ids);
  }
  if (old_texts.size() == new_texts.size()) {
    std::vector<DiffOp> ops;
    for (std::size_t i = 0; i < new_texts.size(); ++i) {
      if (old_texts[i] != new_texts[i]) ops.push_back({DiffOp::Kind::update, i, new_texts[i]});
    }
    return ops;
  }
  return compute_text_diff(old_texts, new_texts);
}

void apply_menu_diff(const std::vector<DiffOp>& ops, MenuRowEditor& rows) {
  std::vector<std::size_t> deletes;
  for (const DiffOp& op : ops) {
    if (op.kind == DiffOp::Kind::remove) deletes.push_back(op.index);
  }
  std::sort(deletes.begin(), deletes.end(), std::greater<>());
  deletes.erase(std::unique(deletes.begin(), deletes.end()), deletes.end());
  for (std::size_t index : deletes) {
    if (index < rows.row_count()) rows.delete_row(index);
  }
  for (const DiffOp& op : ops) {
    if (op.kind == DiffOp::Kind::insert) rows.insert_row(std::min(op.index, rows.row_count()), op.text);
  }
  for (const DiffOp& op : ops) {
    if (op.kind == DiffOp::Kind::update && op.index < rows.row_count()) rows.set_row_text(op.index, op.text);
  }
}

void VectorRowEditor::delete_row(std::size_t index) { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index)); }

void VectorRowEditor::insert_row(std::size_t index, const std::string& text) {
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), text);
}

void VectorRowEditor::set_row_text(std::size_t index, const std::string& text) { rows_[index] = text; }

}  // namespace corvanta::menu
