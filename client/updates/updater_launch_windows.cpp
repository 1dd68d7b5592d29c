#include "client/updates/updater_launch.hpp"

#include "client/core/program_folder.hpp"
#include "client/core/utf8_path.hpp"
#include "client/core/windows_handle.hpp"
#include "client/core/windows_text.hpp"
#include "client/updates/update_check.hpp"

#include <system_error>

namespace corvanta::updates {

namespace fs = std::filesystem;

namespace {

std::system_error last_error(const std::string& what) {
  return std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                           what + ": " + windows::last_error_text());
}

}  // namespace

LaunchPlace LaunchPlace::current() {
  LaunchPlace place;
  place.executable = program_executable();
  place.temp_folder = temporary_folder();
  place.pid = static_cast<long>(::GetCurrentProcessId());
  return place;
}

std::optional<std::string> copy_with_times(const fs::path& from, const fs::path& to) {
  // The temporary folder is the user's own on Windows; a file left under the name is
  // replaced by a new copy, never written through.
  ::DeleteFileW(to.c_str());
  if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
    return path_to_utf8(to) + ": " + windows::last_error_text();
  }
  // CopyFileEx keeps the time of the last write; the others follow.
  windows::UniqueHandle source(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  windows::UniqueHandle target(
      ::CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILETIME created{};
  FILETIME accessed{};
  FILETIME written{};
  if (!source.valid() || !target.valid() || !::GetFileTime(source.get(), &created, &accessed, &written) ||
      !::SetFileTime(target.get(), &created, &accessed, &written)) {
    const std::string failure = path_to_utf8(to) + ": " + windows::last_error_text();
    target.reset();
    ::DeleteFileW(to.c_str());
    return failure;
  }
  return std::nullopt;
}

long start_detached(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(path_to_utf8(program));
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::wstring command_line = windows::widen(windows_command_line(words));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Its own process group and no console of ours: the updater outlives this process.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &process)) {
    throw last_error(path_to_utf8(program));
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<long>(process.dwProcessId);
}

}  // namespace corvanta::updates
