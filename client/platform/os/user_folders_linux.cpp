#include "client/platform/os/user_folders.hpp"

#include <array>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace corvanta::platform {
namespace {

// An XDG base folder: $VARIABLE when it holds an absolute path (a relative one is
// ignored, as the XDG rules say), else `fallback` under the home folder.
std::filesystem::path xdg_folder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  return home_folder() / fallback;
}

}  // namespace

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::optional<std::filesystem::path> environment_path(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path settings_base_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path former_settings_base_folder() { return home_folder(); }

std::filesystem::path log_file() { return xdg_folder("XDG_STATE_HOME", ".local/state") / "corvanta" / "corvanta.log"; }

}  // namespace corvanta::platform
