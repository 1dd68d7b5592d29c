#pragma once
// Where a user's files go: the home folder, folders named by the environment, the
// base of the settings folder and the log file, each by the rules of its system.
// No wxWidgets here.
// Thread: reads the environment; callable from any thread that does not change it.

#include <filesystem>
#include <optional>

namespace corvanta::platform {

// The user's home folder: $HOME (Linux) or %USERPROFILE% (Windows) when set and not
// empty, else what the system's user records say; empty when neither is known.
std::filesystem::path home_folder();

// The path (a folder or a file) an environment variable names, when it is set and not
// empty. The value is read as the system gives it (on Windows as UTF-16, never in the
// ANSI code page).
std::optional<std::filesystem::path> environment_path(const char* variable);

// The folder under which the settings folder lies when APPDATA names none: on Linux
// $XDG_CONFIG_HOME (~/.config), on Windows the home folder.
std::filesystem::path settings_base_folder();

// Where an older version of the client kept the settings folder instead, when that
// differs from settings_base_folder() (on Linux the home folder); empty where no older
// version kept it elsewhere.
std::filesystem::path former_settings_base_folder();

// The client's log file: on Linux $XDG_STATE_HOME/corvanta/corvanta.log
// (~/.local/state/...), on Windows %LOCALAPPDATA%\Corvanta\corvanta.log.
std::filesystem::path log_file();

}  // namespace corvanta::platform
