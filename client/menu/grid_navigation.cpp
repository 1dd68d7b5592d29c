#include "client/menu/grid_navigation.hpp"

namespace corvanta::menu {

std::optional<std::size_t> handle_grid_navigation(std::optional<std::size_t> selected, std::size_t count,
                                                  long long width, GridDirection direction) {
  if (count == 0) return std::nullopt;
  const std::size_t w = width < 1 ? 1 : static_cast<std::size_t>(width);
  const std::size_t p = selected.value_or(0);
  const std::size_t r = p / w;
  const std::size_t c = p % w;
  std::optional<std::size_t> target;
  switch (direction) {
    case GridDirection::left:
      if (c > 0) target = p - 1;
      break;
    case GridDirection::right:
      if (c < w - 1 && p + 1 < count) target = p + 1;
      break;
    case GridDirection::up:
      if (r > 0) target = p - w;
      break;
    case GridDirection::down:
      if (p + w < count) target = p + w;
      break;
  }
  if (target && selected && *target == *selected) return std::nullopt;
  return target;
}

}  // namespace corvanta::menu
