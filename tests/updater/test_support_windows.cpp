// The helpers that read what Windows keeps of a file: its attributes and times.
#include "test_support.hpp"

#include <windows.h>

#include "updater/core/system_files.hpp"

namespace corvanta::updater::testing {

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info);
    const std::string attributes = std::to_string(info.dwFileAttributes);
    const auto written = (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
    std::string what;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      what = "link " + attributes;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      what = "folder " + attributes;
    } else {
      what = "file " + attributes + " " + std::to_string(written) + " " + read_file(path);
    }
    seen[system_files::to_utf8(fs::relative(path, folder))] = what;
  }
  return seen;
}

}  // namespace corvanta::updater::testing
