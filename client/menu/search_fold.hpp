#pragma once
// Folding for type-ahead: a player on a plain Latin keyboard reaches rows written in
// Vietnamese or Spanish. Shown and spoken texts never change; only comparisons fold.
// Thread: stateless; ICU's normalizer instances are shared and thread-safe.

#include <string>
#include <string_view>

namespace corvanta::menu {

// đ/Đ become d/D, then canonical decomposition, non-spacing marks removed, full
// lower-case mapping. Invalid UTF-8 bytes become U+FFFD.
std::string normalize_for_search(std::string_view text);

}  // namespace corvanta::menu
