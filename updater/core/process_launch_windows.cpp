#include "updater/core/process_launch.hpp"

#include <windows.h>

#include <string>

#include "updater/core/system_files.hpp"
#include "updater/core/windows_text.hpp"

namespace corvanta::updater {
namespace {

// The program's path as the first word of a command line: in quotes, since a folder
// may hold spaces; a path cannot hold a quote, so nothing inside needs escaping.
std::wstring command_line_for(const std::filesystem::path& program) { return L"\"" + program.native() + L"\""; }

}  // namespace

void start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
  // The program's own path must not depend on the folder it starts in.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(program, ec);
  if (ec) windows::throw_error("Cannot start", program, static_cast<unsigned long>(ec.value()));
  std::wstring command_line = command_line_for(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A process group of its own and none of our handles: the client outlives the updater.
  if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, working_folder.c_str(),
                        &startup, &process)) {
    windows::throw_error("Cannot start", program, ::GetLastError());
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace corvanta::updater
