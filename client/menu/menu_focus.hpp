#pragma once
// Which row keeps the focus when a menu is refreshed: the same row wherever it moved,
// else the next surviving row after it, else the nearest before it, else the same
// row number.
// Thread: stateless.

#include "client/core/values.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanta::menu {

// The id as a stable id (a non-empty text), or none.
std::optional<std::string> stable_item_id(const Json& id);

// The stable ids that occur exactly once in `ids`, each with its index.
std::unordered_map<std::string, std::size_t> unique_index_by_id(const std::vector<Json>& ids);

// 0 for an empty list, else `index` moved to the nearest of 0 and the last index.
std::size_t clamp_index(long long index, std::size_t count);

// `explicit_index` is the packet's `position`; only a JSON integer counts.
std::size_t resolve_menu_focus_index(const std::vector<Json>* old_ids, const std::vector<Json>& new_ids,
                                     long long old_index, bool same_menu, const Json& explicit_index);

}  // namespace corvanta::menu
