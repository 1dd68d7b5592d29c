// On Windows the temporary folder is the user's own, so every copy in it is this
// user's. A copy is removed when it is a plain file (no folder, no link or other
// reparse point) and the client named in it has ended. Windows itself refuses to
// remove a file a running program was started from (or one another program holds
// without letting it go): that copy is kept, to be removed at a later start.
#include "client/updates/updater_copies_system.hpp"

#include "client/core/windows_handle.hpp"
#include "client/core/windows_text.hpp"

#include <windows.h>

namespace corvanta::updates::copies {

namespace {

namespace fs = std::filesystem;

bool plain_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool process_runs(long pid) {
  // (A long is 32 bits on Windows: every positive one is a possible process id.)
  if (pid <= 0) return false;
  windows::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // Another user's process may not be opened: it runs all the same.
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD status = 0;
  return ::GetExitCodeProcess(process.get(), &status) && status == STILL_ACTIVE;
}

}  // namespace

std::vector<Removal> remove_unused(const std::vector<fs::path>& candidates) {
  std::vector<Removal> outcomes;
  for (const auto& copy : candidates) {
    Removal& removal = outcomes.emplace_back();
    if (!plain_file(copy) || process_runs(pid_in_name(copy.filename().string()))) continue;
    if (::DeleteFileW(copy.c_str())) {
      removal.outcome = Removal::Outcome::removed;
      continue;
    }
    const DWORD code = ::GetLastError();
    // In use: kept, as on Linux a copy a running program was started from is kept.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) continue;
    removal = {Removal::Outcome::failed, windows::error_text(code)};
  }
  return outcomes;
}

}  // namespace corvanta::updates::copies
