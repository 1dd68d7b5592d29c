#include "client/menu/menu_rows.hpp"

#include <unordered_set>

namespace corvanta::menu {

MenuRows read_menu_rows(const Json& items) {
  MenuRows rows;
  if (!items.is_array()) return rows;
  rows.texts.reserve(items.size());
  rows.ids.reserve(items.size());
  rows.sounds.reserve(items.size());
  for (const Json& item : items) {
    if (item.is_object()) {
      rows.texts.push_back(values::string_or(item, "text"));
      rows.ids.push_back(values::member(item, "id"));
      const Json& sound = values::member(item, "sound");
      rows.sounds.push_back(sound.is_string() ? std::optional<std::string>(sound.get<std::string>()) : std::nullopt);
    } else {
      rows.texts.push_back(values::text(item));
      rows.ids.emplace_back(nullptr);
      rows.sounds.emplace_back(std::nullopt);
    }
  }
  return rows;
}

bool is_stable_id(const Json& id) { return id.is_string() && !id.get_ref<const std::string&>().empty(); }

bool menu_ids_are_unique_and_stable(const std::vector<Json>& ids) {
  std::unordered_set<std::string> seen;
  seen.reserve(ids.size());
  for (const Json& id : ids) {
    if (!is_stable_id(id)) return false;
    if (!seen.insert(id.get<std::string>()).second) return false;
  }
  return true;
}

std::optional<std::size_t> index_of_id(const std::vector<Json>& ids, const Json& wanted) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == wanted) return i;
  }
  return std::nullopt;
}

}  // namespace corvanta::menu
