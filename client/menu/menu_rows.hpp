#pragma once
// The rows of a server menu as the window uses them: one text, one id and one sound
// per row, read from the packet's `items`.
// Thread: stateless; the window calls it on the user-interface thread.

#include "client/core/values.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvanta::menu {

struct MenuRows {
  std::vector<std::string> texts;
  std::vector<Json> ids;  // null when the row has none
  std::vector<std::optional<std::string>> sounds;
};

// A record row gives its `text` (empty when missing or not a string), `id` (any JSON
// value, null when missing) and `sound` (a string, else none); any other row gives its
// text form (a string as is, numbers and the rest as JSON text) and no id or sound.
// A missing or non-list `items` gives no rows.
MenuRows read_menu_rows(const Json& items);

// A non-empty text: an id that can match rows across updates.
bool is_stable_id(const Json& id);

// Every id is stable and no two are equal; an empty list qualifies.
bool menu_ids_are_unique_and_stable(const std::vector<Json>& ids);

// The index of the first row whose id equals `wanted`, or none.
std::optional<std::size_t> index_of_id(const std::vector<Json>& ids, const Json& wanted);

}  // namespace corvanta::menu
