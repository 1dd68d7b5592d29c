#pragma once
// Where a user's files go: the home folder and the XDG base folders under it.
// No wxWidgets here.
// Thread: reads the environment; callable from any thread that does not change it.

#include <filesystem>

namespace corvanta::platform {

// $HOME when set and not empty, else the password database's home folder; empty when
// neither is known.
std::filesystem::path home_folder();

// An XDG base folder: $VARIABLE when it holds an absolute path (a relative one is
// ignored, as the XDG rules say), else `fallback` under the home folder, for example
// xdg_folder("XDG_CONFIG_HOME", ".config").
std::filesystem::path xdg_folder(const char* variable, const char* fallback);

}  // namespace corvanta::platform
