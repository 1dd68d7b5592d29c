#include "client/menu/menu_focus.hpp"

#include <gtest/gtest.h>

using corvanta::Json;
using namespace corvanta::menu;

namespace {

std::vector<Json> ids(std::initializer_list<const char*> names) {
  std::vector<Json> out;
  for (const char* n : names) out.emplace_back(n);
  return out;
}

struct FocusCase {
  const char* name;
  std::vector<Json> old_ids, new_ids;
  long long old_index;
  bool same_menu;
  Json explicit_index;
  std::size_t expected;
};

TEST(MenuFocus, ResolvesTheRowToSelect) {
  const FocusCase cases[] = {
      {"selected row gone: next survivor", ids({"a", "b", "c"}), ids({"a", "c"}), 1, true, nullptr, 1},
      {"last row gone: nearest before", ids({"a", "b", "c"}), ids({"a", "b"}), 2, true, nullptr, 1},
      {"row moved down by an insert", ids({"a", "b", "c"}), ids({"x", "a", "b", "c"}), 1, true, nullptr, 2},
      {"text change keeps the row", ids({"a", "b", "c"}), ids({"a", "b", "c"}), 1, true, nullptr, 1},
      {"duplicate id cannot carry focus", ids({"a", "b", "c"}), ids({"b", "b", "c"}), 1, true, nullptr, 2},
      {"nothing survives: same number clamped", ids({"a", "b", "c"}), ids({"x", "y"}), 2, true, nullptr, 1},
      {"explicit index clamped", ids({"a"}), ids({"a", "b", "c", "d", "e"}), 0, false, 7, 4},
      {"explicit negative index", ids({"a"}), ids({"a", "b"}), 0, true, -3, 0},
      {"explicit index not an integer is ignored", ids({"a", "b"}), ids({"a", "b"}), 1, true, "1", 1},
      {"explicit float index is ignored", ids({"a", "b"}), ids({"a", "b"}), 1, true, 1.0, 1},
      {"another menu starts at 0", ids({"a", "b"}), ids({"a", "b"}), 1, false, nullptr, 0},
      {"no new rows", ids({"a"}), {}, 0, true, 3, 0},
      {"no old ids", {}, ids({"a", "b"}), 1, true, nullptr, 0},
      {"old index past the end is clamped first", ids({"a", "b"}), ids({"b", "a"}), 9, true, nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_menu_focus_index(&c.old_ids, c.new_ids, c.old_index, c.same_menu, c.explicit_index), c.expected)
        << c.name;
  }
}

TEST(MenuFocus, Companions) {
  EXPECT_EQ(clamp_index(5, 0), 0u);
  EXPECT_EQ(clamp_index(-1, 3), 0u);
  EXPECT_EQ(clamp_index(10, 3), 2u);
  EXPECT_EQ(stable_item_id(Json("")), std::nullopt);
  EXPECT_EQ(stable_item_id(Json(4)), std::nullopt);
  EXPECT_EQ(stable_item_id(Json("x")), "x");
  const auto unique = unique_index_by_id({Json("a"), Json("b"), Json("a"), Json(nullptr), Json("c")});
  EXPECT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique.at("b"), 1u);
  EXPECT_EQ(unique.at("c"), 4u);
}

}  // namespace
