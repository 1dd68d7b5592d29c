#include "client/menu/menu_diff.hpp"
#include "client/menu/menu_rows.hpp"

#include <gtest/gtest.h>

#include <random>

using corvanta::Json;
using namespace corvanta::menu;

namespace corvanta::menu {
void PrintTo(const DiffOp& op, std::ostream* out) {
  const char* kind = op.kind == DiffOp::Kind::remove ? "delete" : op.kind == DiffOp::Kind::insert ? "insert" : "update";
  *out << kind << "(" << op.index << ", \"" << op.text << "\")";
}
}  // namespace corvanta::menu

namespace {

using Op = DiffOp;
using K = DiffOp::Kind;

std::vector<Json> ids(std::initializer_list<const char*> names) {
  std::vector<Json> out;
  for (const char* n : names) out.emplace_back(n);
  return out;
}

std::vector<std::string> apply_ops(std::vector<std::string> rows, const std::vector<Op>& ops) {
  VectorRowEditor editor(rows);
  apply_menu_diff(ops, editor);
  return rows;
}

struct DiffCase {
  const char* name;
  std::vector<std::string> old_texts, new_texts;
  std::vector<Json> old_ids, new_ids;  // empty: no ids given
  std::vector<Op> expected;
};

TEST(MenuDiff, OperationsForTheKnownCases) {
  const DiffCase cases[] = {
      {"one id gone: C moves",
       {"A", "B", "C"},
       {"A", "C"},
       ids({"a", "b", "c"}),
       ids({"a", "c"}),
       {{K::remove, 1, ""}, {K::remove, 2, ""}, {K::insert, 1, "C"}}},
      {"row inserted at top: all move",
       {"A", "B", "C"},
       {"X", "A", "B", "C"},
       ids({"a", "b", "c"}),
       ids({"x", "a", "b", "c"}),
       {{K::insert, 0, "X"},
        {K::remove, 0, ""},
        {K::insert, 1, "A"},
        {K::remove, 1, ""},
        {K::insert, 2, "B"},
        {K::remove, 2, ""},
        {K::insert, 3, "C"}}},
      {"text of one id changed",
       {"A", "B", "C"},
       {"A", "B2", "C"},
       ids({"a", "b", "c"}),
       ids({"a", "b", "c"}),
       {{K::update, 1, "B2"}}},
      {"no ids, same length", {"a", "b", "c"}, {"a", "x", "c"}, {}, {}, {{K::update, 1, "x"}}},
      {"no ids, swapped", {"a", "b"}, {"b", "a"}, {}, {}, {{K::update, 0, "b"}, {K::update, 1, "a"}}},
      {"no ids, tie prefers insert",
       {"a", "b"},
       {"b", "a", "c"},
       {},
       {},
       {{K::remove, 0, ""}, {K::insert, 1, "a"}, {K::insert, 2, "c"}}},
      {"duplicate new ids fall back to text",
       {"a", "b"},
       {"a", "b", "c"},
       ids({"x", "y"}),
       ids({"x", "y", "y"}),
       {{K::insert, 2, "c"}}},
      {"empty id falls back to text", {"a"}, {"a", "b"}, ids({"x"}), ids({"x", ""}), {{K::insert, 1, "b"}}},
      {"everything removed", {"a", "b"}, {}, {}, {}, {{K::remove, 0, ""}, {K::remove, 1, ""}}},
  };
  for (const auto& c : cases) {
    const bool with_ids = !c.old_ids.empty() || !c.new_ids.empty();
    const auto ops =
        compute_menu_diff(c.old_texts, c.new_texts, with_ids ? &c.old_ids : nullptr, with_ids ? &c.new_ids : nullptr);
    EXPECT_EQ(ops, c.expected) << c.name;
    EXPECT_EQ(apply_ops(c.old_texts, ops), c.new_texts) << c.name;
  }
}

// Whatever the inputs, applying the diff must give exactly the new list: a property
// over random menus of both diff kinds, including sizes past the whole-table limit.
TEST(MenuDiff, ApplyingAnyDiffGivesTheNewList) {
  std::mt19937 random(12345);
  auto random_menu = [&](std::size_t size, int alphabet) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < size; ++i) rows.push_back("row " + std::to_string(random() % alphabet));
    return rows;
  };
  for (int round = 0; round < 300; ++round) {
    const auto old_rows = random_menu(random() % 12, 5);
    const auto new_rows = random_menu(random() % 12, 5);
    EXPECT_EQ(apply_ops(old_rows, compute_menu_diff(old_rows, new_rows, nullptr, nullptr)), new_rows);
    std::vector<Json> old_ids, new_ids;
    std::vector<int> pool(20);
    for (int i = 0; i < 20; ++i) pool[i] = i;
    std::shuffle(pool.begin(), pool.end(), random);
    for (std::size_t i = 0; i < old_rows.size(); ++i) old_ids.emplace_back("id" + std::to_string(pool[i]));
    std::shuffle(pool.begin(), pool.end(), random);
    for (std::size_t i = 0; i < new_rows.size(); ++i) new_ids.emplace_back("id" + std::to_string(pool[i] % 14));
    if (menu_ids_are_unique_and_stable(new_ids)) {
      EXPECT_EQ(apply_ops(old_rows, compute_menu_diff(old_rows, new_rows, &old_ids, &new_ids)), new_rows);
    }
  }
  const auto big_old = random_menu(1500, 50);
  auto big_new = big_old;
  big_new.insert(big_new.begin() + 700, "inserted");
  big_new.erase(big_new.begin() + 3);
  big_new.push_back("tail");
  const auto ops = compute_text_diff(big_old, big_new);
  EXPECT_EQ(apply_ops(big_old, ops), big_new);
  EXPECT_LE(ops.size(), 8u);  // a near-minimal script even in linear memory
}

TEST(MenuDiff, CommonTailIsNeverInTheScript) {
  std::vector<std::string> old_rows, new_rows{"new"};
  for (int i = 0; i < 1000; ++i) {
    old_rows.push_back("r" + std::to_string(i));
    new_rows.push_back("r" + std::to_string(i));
  }
  const auto ops = compute_text_diff(old_rows, new_rows);
  EXPECT_EQ(ops, (std::vector<Op>{{K::insert, 0, "new"}}));
}

TEST(MenuRows, ReadsRecordsAndPlainRows) {
  const auto rows = read_menu_rows(Json::parse(R"([{"text": "Play", "id": "play", "sound": "x.ogg"},
      "Plain", {"id": 5}, 7, {"text": 3}])"));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"Play", "Plain", "", "7", ""}));
  EXPECT_EQ(rows.ids[0], "play");
  EXPECT_TRUE(rows.ids[1].is_null());
  EXPECT_EQ(rows.ids[2], 5);
  EXPECT_EQ(rows.sounds[0], "x.ogg");
  EXPECT_FALSE(rows.sounds[1].has_value());
  EXPECT_TRUE(read_menu_rows(Json("not a list")).texts.empty());
}

}  // namespace
