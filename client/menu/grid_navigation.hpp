#pragma once
// Arrow keys over the menu rows laid out as a table of `width` columns. Moves never
// wrap to another line and never leave the list.
// Thread: stateless.

#include <optional>

namespace corvanta::menu {

enum class GridDirection { left, right, up, down };

// The new row, or none when the move does nothing (an edge, an empty list).
std::optional<std::size_t> handle_grid_navigation(std::optional<std::size_t> selected, std::size_t count,
                                                  long long width, GridDirection direction);

}  // namespace corvanta::menu
