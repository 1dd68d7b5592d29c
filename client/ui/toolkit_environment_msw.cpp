#include "client/ui/toolkit_environment.hpp"

namespace corvanta::ui {

// The Windows controls set up no OpenGL of their own.
void leave_opengl_unused() {}

}  // namespace corvanta::ui
