#include "client/ui/toolkit_theme.hpp"

namespace corvanta::ui {

// The Windows controls draw their marks themselves.
void prefer_bitmap_marks_of_builtin_theme() {}

}  // namespace corvanta::ui
