#pragma once
// What the client changes in the toolkit's look on Linux. Thread: user-interface thread,
// after the toolkit has started.

namespace corvanta::ui {

// GTK's built-in theme draws the mark of a ticked check box or chosen radio button from
// an SVG picture, with a PNG of the same mark as its second choice. The first SVG loads
// librsvg and libxml2 into the process for good (about 7.5 MiB resident, from the login
// dialog on, for four marks); these rules pick the theme's own PNGs first. Only under
// that theme: any other theme's marks are left as its author drew them.
void prefer_bitmap_marks_of_builtin_theme();

}  // namespace corvanta::ui
