#include "client/menu/menu_focus.hpp"

#include "client/menu/menu_rows.hpp"

namespace corvanta::menu {

std::optional<std::string> stable_item_id(const Json& id) {
  if (is_stable_id(id)) return id.get<std::string>();
  return std::nullopt;
}

std::unordered_map<std::string, std::size_t> unique_index_by_id(const std::vector<Json>& ids) {
  std::unordered_map<std::string, std::size_t> first;
  std::unordered_map<std::string, int> count;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto id = stable_item_id(ids[i]);
    if (!id) continue;
    if (++count[*id] == 1) first.emplace(*id, i);
  }
  std::unordered_map<std::string, std::size_t> unique;
  for (const auto& [id, index] : first) {
    if (count[id] == 1) unique.emplace(id, index);
  }
  return unique;
}

std::size_t clamp_index(long long index, std::size_t count) {
  if (count == 0 || index <= 0) return 0;
  const auto last = static_cast<long long>(count - 1);
  return static_cast<std::size_t>(index > last ? last : index);
}

std::size_t resolve_menu_focus_index(const std::vector<Json>* old_ids, const std::vector<Json>& new_ids,
                                     long long old_index, bool same_menu, const Json& explicit_index) {
  if (new_ids.empty()) return 0;
  if (explicit_index.is_number_integer()) {
    const auto wanted = values::whole(explicit_index).value_or(0);
    return clamp_index(wanted, new_ids.size());
  }
  if (!same_menu || !old_ids || old_ids->empty()) return 0;

  const std::size_t b = clamp_index(old_index, old_ids->size());
  const auto old_unique = unique_index_by_id(*old_ids);
  const auto new_unique = unique_index_by_id(new_ids);
  auto surviving = [&](std::size_t old_row) -> std::optional<std::size_t> {
    const auto id = stable_item_id((*old_ids)[old_row]);
    if (!id || !old_unique.contains(*id)) return std::nullopt;
    const auto found = new_unique.find(*id);
    if (found == new_unique.end()) return std::nullopt;
    return found->second;
  };
  if (const auto same = surviving(b)) return *same;
  for (std::size_t row = b + 1; row < old_ids->size(); ++row) {
    if (const auto next = surviving(row)) return *next;
  }
  for (std::size_t row = b; row-- > 0;) {
    if (const auto before = surviving(row)) return *before;
  }
  return clamp_index(old_index, new_ids.size());
}

}  // namespace corvanta::menu
