#include "updater/core/extraction_folder.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "updater/core/text_paths.hpp"
#include "updater/core/update_error.hpp"
#include "updater/core/windows_text.hpp"

namespace corvanta::updater {
namespace {

namespace fs = std::filesystem;

std::wstring temporary_name() {
  static std::atomic<unsigned> counter{0};
  return L".corvanta-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".part";
}

// A folder on the way, made when missing. False when it is a link or a junction
// (a reparse point), which could lead the write elsewhere.
bool enter_folder(const fs::path& folder) {
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    windows::throw_error("Cannot create folder", folder, ::GetLastError());
  }
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) windows::throw_error("Cannot open folder", folder, ::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) windows::throw_error("Cannot open folder", folder, ERROR_DIRECTORY);
  return true;
}

// The temporary file as a C runtime descriptor, which the archive writes to.
int create_temporary(const fs::path& temp, const fs::path& shown) {
  HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) windows::throw_error("Cannot write", shown, ::GetLastError());
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ::DeleteFileW(temp.c_str());
    throw_system_error("Cannot write", shown, errno);
  }
  return fd;
}

}  // namespace

ExtractionFolder::ExtractionFolder(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) windows::throw_error("Cannot create folder", root_, static_cast<unsigned long>(ec.value()));
  const DWORD attributes = ::GetFileAttributesW(root_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) windows::throw_error("Cannot open folder", root_, ::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) windows::throw_error("Cannot open folder", root_, ERROR_DIRECTORY);
}

ExtractionFolder::~ExtractionFolder() = default;

// Windows keeps no Unix permissions: recorded ones are not applied.
WriteOutcome ExtractionFolder::write_file(const std::vector<std::string>& parts, std::optional<mode_t>,
                                          const std::function<void(int, const fs::path&)>& fill) {
  fs::path folder = root_;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    folder /= path_from_utf8(parts[k]);
    if (!enter_folder(folder)) return WriteOutcome::refused_link;
  }
  const fs::path target = folder / path_from_utf8(parts.back());
  const fs::path temp = folder / temporary_name();
  int fd = create_temporary(temp, target);
  try {
    fill(fd, target);
    const int closed = ::_close(std::exchange(fd, -1));
    if (closed != 0) throw_system_error("Cannot write", target, errno);
    // Replacing a link at the name replaces the link itself, never what it points to.
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      windows::throw_error("Cannot replace", target, ::GetLastError());
    }
  } catch (...) {
    if (fd >= 0) ::_close(fd);
    ::DeleteFileW(temp.c_str());
    throw;
  }
  return WriteOutcome::written;
}

}  // namespace corvanta::updater
