#include "client/platform/os/user_folders.hpp"

#include "client/core/windows_text.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace corvanta::platform {
namespace {

std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::filesystem::path home_folder() {
  if (auto profile = environment_path("USERPROFILE")) return *profile;
  return known_folder(FOLDERID_Profile);
}

std::optional<std::filesystem::path> environment_path(const char* variable) {
  const std::string value = windows::environment_variable(windows::widen(variable).c_str());
  if (value.empty()) return std::nullopt;
  return std::filesystem::path(windows::widen(value));
}

std::filesystem::path settings_base_folder() { return home_folder(); }

std::filesystem::path former_settings_base_folder() { return {}; }

std::filesystem::path log_file() {
  std::optional<std::filesystem::path> local = environment_path("LOCALAPPDATA");
  const std::filesystem::path base = local ? *local : known_folder(FOLDERID_LocalAppData);
  return base / "Corvanta" / "corvanta.log";
}

}  // namespace corvanta::platform
