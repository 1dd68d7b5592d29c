#pragma once
// What the client asks of the toolkit before it starts. Thread: main, before wxEntry.

namespace corvanta::ui {

// The client draws nothing with OpenGL. GTK still sets up GLX when it opens the display,
// to choose its visuals, unless an earlier GTK program of the same X session left its
// choice on the root window: in a session where the client is the first, that loaded
// Mesa's software renderer with LLVM (about 54 MiB resident for good, and some 40 ms
// before the login dialog). A GDK_GL the player set is left as it is.
void leave_opengl_unused();

}  // namespace corvanta::ui
