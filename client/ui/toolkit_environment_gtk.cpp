#include "client/ui/toolkit_environment.hpp"

#include <cstdlib>

namespace corvanta::ui {

void leave_opengl_unused() { ::setenv("GDK_GL", "disable", 0); }

}  // namespace corvanta::ui
