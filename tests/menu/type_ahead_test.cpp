#include "client/menu/grid_navigation.hpp"
#include "client/menu/search_fold.hpp"
#include "client/menu/type_ahead.hpp"

#include <gtest/gtest.h>

using namespace corvanta::menu;

namespace {

TEST(SearchFold, FoldsVietnameseAndSpanish) {
  const std::pair<const char*, const char*> cases[] = {
      {"Đà Lạt", "da lat"},
      {"Bà Rịa", "ba ria"},
      {"Cà phê", "ca phe"},
      {"Nguyễn Thị Đường", "nguyen thi duong"},
      {"Señor Ñandú", "senor nandu"},
      {"ÁRBOL", "arbol"},
      {"Pingüino", "pinguino"},
      {"İstanbul", "istanbul"},
      {"ẞ", "ß"},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(normalize_for_search(text), folded) << text;
  EXPECT_EQ(normalize_for_search("bad\xff"), "bad\xEF\xBF\xBD");
}

TEST(TypeAhead, VietnameseRowsFromAPlainKeyboard) {
  const std::vector<std::string> rows{"Ba", "Bà Rịa", "Cà phê", "Đà Lạt"};
  TypeAhead search;
  EXPECT_EQ(search.type('d', 10.0, rows, 0).select, 3u);
  EXPECT_EQ(search.type('c', 11.0, rows, 3).select, 2u);
  EXPECT_EQ(search.type('b', 12.0, rows, 0).select, 1u);
  EXPECT_FALSE(search.type('a', 12.1, rows, 1).select.has_value());  // "ba" still matches: stay, no sound
  EXPECT_EQ(search.search_buffer(), "ba");
}

TEST(TypeAhead, WrapsRefinesAndKeepsNonMatchingBuffers) {
  TypeAhead search;
  const std::vector<std::string> fruit{"alpha", "apple", "banana"};
  EXPECT_EQ(search.type('a', 1.0, fruit, 0).select, 1u);
  EXPECT_EQ(search.type('a', 2.0, fruit, 1).select, 0u);  // after a pause: wraps to the first row

  const std::vector<std::string> ap{"alpha", "apple", "apricot"};
  TypeAhead quick;
  EXPECT_EQ(quick.type('a', 1.0, ap, 0).select, 1u);
  EXPECT_FALSE(quick.type('p', 1.05, ap, 1).select.has_value());
  EXPECT_EQ(quick.type('r', 1.1, ap, 1).select, 2u);

  TypeAhead none;
  EXPECT_EQ(none.type('a', 1.0, {"a1", "a2"}, std::nullopt).select, 1u);  // row 0 is visited last

  TypeAhead miss;
  EXPECT_FALSE(miss.type('z', 1.0, fruit, 0).select.has_value());
  EXPECT_FALSE(miss.type('q', 1.1, fruit, 0).select.has_value());
  EXPECT_EQ(miss.search_buffer(), "zq");
}

TEST(GridNavigation, WidthThreeSevenRows) {
  using D = GridDirection;
  struct Move {
    std::size_t from;
    D direction;
    std::optional<std::size_t> to;
  };
  const Move moves[] = {{4, D::down, std::nullopt},
                        {3, D::down, 6},
                        {2, D::right, std::nullopt},
                        {6, D::right, std::nullopt},
                        {3, D::left, std::nullopt},
                        {6, D::up, 3},
                        {0, D::up, std::nullopt},
                        {1, D::right, 2},
                        {5, D::left, 4}};
  for (const auto& m : moves) {
    EXPECT_EQ(handle_grid_navigation(m.from, 7, 3, m.direction), m.to) << m.from;
  }
  EXPECT_EQ(handle_grid_navigation(1, 3, 0, D::down), 2u);  // width 0 acts as 1
  EXPECT_EQ(handle_grid_navigation(1, 3, -4, D::left), std::nullopt);
  EXPECT_EQ(handle_grid_navigation(std::nullopt, 0, 3, D::down), std::nullopt);
}

}  // namespace
