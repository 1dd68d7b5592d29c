#include "updater/core/file_release.hpp"

#include <windows.h>

namespace corvanta::updater {

FileProbe probe_for_append(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {FileState::missing, {}};
  // A running program's file is mapped by Windows, which then refuses it for writing
  // (a sharing violation); so does a file another program holds locked.
  HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {FileState::missing, {}};
    return {FileState::in_use, std::error_code(static_cast<int>(code), std::system_category())};
  }
  ::CloseHandle(handle);
  return {FileState::free, {}};
}

}  // namespace corvanta::updater
