#include "client/core/file_bytes.hpp"

#include "client/core/utf8_path.hpp"
#include "client/core/windows_handle.hpp"
#include "client/core/windows_text.hpp"

#include <stdexcept>

namespace corvanta {
namespace {

std::string reason(const char* step, const std::filesystem::path& path, DWORD code) {
  return std::string(step) + " " + path_to_utf8(path) + ": " + windows::error_text(code);
}

bool name_taken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
  // Shared with writers and with a rename: another program holding the file must not
  // make it unreadable, nor must reading keep the next save from replacing it.
  windows::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw std::runtime_error(reason("cannot open", path, ::GetLastError()));
  std::string content;
  char buffer[8192];
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      throw std::runtime_error(reason("cannot read", path, ::GetLastError()));
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

NewFileOutcome write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // CREATE_NEW fails on any name that exists, a link included.
  windows::UniqueHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD code = ::GetLastError();
    if (name_taken(code)) return {NewFileOutcome::Kind::name_taken, {}};
    return {NewFileOutcome::Kind::failed, reason("cannot create", path, code)};
  }
  DWORD code = 0;
  if (!windows::write_all(file.get(), bytes) || !::FlushFileBuffers(file.get())) code = ::GetLastError();
  if (!file.close() && code == 0) code = ::GetLastError();
  if (code != 0) {
    ::DeleteFileW(path.c_str());
    return {NewFileOutcome::Kind::failed, reason("cannot write", path, code)};
  }
  return {NewFileOutcome::Kind::written, {}};
}

NewFileOutcome move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {NewFileOutcome::Kind::written, {}};
  const DWORD code = ::GetLastError();
  if (name_taken(code)) return {NewFileOutcome::Kind::name_taken, {}};
  return {NewFileOutcome::Kind::failed, "cannot move " + path_to_utf8(from) + " aside: " + windows::error_text(code)};
}

}  // namespace corvanta
