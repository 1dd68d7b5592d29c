// The file rules of Windows. Paths are UTF-16 and every call is a wide one; a file
// that another program holds open for a moment (a virus scanner reading what was just
// written, an indexer) makes a rename fail with a sharing violation, so a move is
// retried for a bounded time before it is refused. A running program's file can be
// renamed but not removed. A reparse point (a symbolic link, a junction, a mount
// point) counts as a link and is never followed.
#include "updater/core/system_files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <thread>

#include "updater/core/update_error.hpp"
#include "updater/core/windows_text.hpp"

namespace corvanta::updater {
namespace windows {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int length = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int length = static_cast<int>(utf16.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, text.data(), needed, nullptr, nullptr);
  return text;
}

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "error";
  return text + " (" + std::to_string(code) + ")";
}

void throw_error(std::string_view what, const std::filesystem::path& path, unsigned long code) {
  std::string text(what);
  if (!path.empty()) text += ": " + system_files::to_utf8(path);
  text += ": " + error_text(code);
  throw UpdateError(text);
}

}  // namespace windows

namespace system_files {
namespace {

namespace fs = std::filesystem;

// How long a move waits for a file another program holds: a scanner reads a new
// program file in well under a second; a program that keeps the file open is refused
// after this and the installation is undone.
constexpr int HELD_FILE_TRIES = 20;
constexpr std::chrono::milliseconds HELD_FILE_PAUSE{100};

// The longest name when the volume does not tell its own (NTFS's).
constexpr std::size_t DEFAULT_NAME_MAX = 255;

bool held_by_another_program(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension and spaces before it: Windows
// opens the device whatever the folder.
bool is_device_name(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string name;
  for (char c : base) name += lower(c);
  if (name == "con" || name == "prn" || name == "aux" || name == "nul") return true;
  return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) && name[3] >= '1' && name[3] <= '9';
}

}  // namespace

bool is_plain_name(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  // Windows drops trailing dots and spaces: "a." would be "a".
  if (part.back() == '.' || part.back() == ' ') return false;
  for (char c : part) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return !is_device_name(part);
}

fs::path from_utf8(std::string_view text) { return fs::path(windows::widen(text)); }

std::string to_utf8(const fs::path& path) { return windows::narrow(path.native()); }

EntryKind kind_of(const fs::path& path) {
  // The attributes of the name itself: a link's own, never its target's.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return EntryKind::missing;
    windows::throw_error("Cannot examine", path, code);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::file;
}

std::optional<unsigned> permissions_of(const fs::path&) { return std::nullopt; }

std::uint64_t available_bytes(const fs::path& folder) {
  ULARGE_INTEGER available{};
  // What this user may still write, within a disk quota if one is set.
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    windows::throw_error("Cannot read the free space of", folder, ::GetLastError());
  }
  return available.QuadPart;
}

NameLimits name_limits(const fs::path& folder) {
  // The longest name is the file system's own (255 on NTFS, exFAT and FAT32's long
  // names). The updater passes plain paths, without the "\\?\" form, so a whole path
  // is held to MAX_PATH whatever the file system allows.
  std::size_t name = DEFAULT_NAME_MAX;
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD component = 0;
  if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) &&
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, &component, nullptr, nullptr, 0) && component > 0) {
    name = component;
  }
  return {name, MAX_PATH};
}

std::size_t native_length(const fs::path& path) { return path.native().size(); }

// Windows keeps no Unix permissions: recorded and exact ones are not applied.
NewFile::NewFile(const fs::path& path, std::optional<unsigned>, std::optional<unsigned>) : path_(path) {
  // CREATE_NEW refuses any name that exists, a link's included; the link itself is
  // looked at, never its target.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) windows::throw_error("Cannot write", path, ::GetLastError());
  // The archive's bytes go through the C runtime's descriptor, as on Linux.
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd_ < 0) {
    const int err = errno;
    ::CloseHandle(handle);
    ::DeleteFileW(path.c_str());
    throw_system_error("Cannot write", path, err);
  }
}

NewFile::~NewFile() {
  if (fd_ < 0) return;
  ::_close(fd_);
  ::DeleteFileW(path_.c_str());
}

void NewFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned piece =
        size > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(size);
    const int written = ::_write(fd_, data, piece);
    if (written < 0) throw_system_error("Cannot write", path_, errno);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void NewFile::finish() {
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) != 0) {
    const int err = errno;
    ::DeleteFileW(path_.c_str());
    throw_system_error("Cannot write", path_, err);
  }
}

void move_entry(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING Windows refuses a name that exists, in the same
  // call; without MOVEFILE_COPY_ALLOWED it never copies across volumes. A link moves
  // as itself.
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return;
    code = ::GetLastError();
    if (!held_by_another_program(code) || attempt == HELD_FILE_TRIES) break;
    std::this_thread::sleep_for(HELD_FILE_PAUSE);
  }
  throw UpdateError("Cannot move " + to_utf8(from) + " to " + to_utf8(to) + ": " + windows::error_text(code));
}

void ensure_folder(const fs::path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return;
  const DWORD code = ::GetLastError();
  if (code != ERROR_ALREADY_EXISTS) windows::throw_error("Cannot create folder", path, code);
  if (kind_of(path) != EntryKind::folder) throw_system_error("Cannot create folder", path, ENOTDIR);
}

bool remove_empty_folder(const fs::path& path, std::string& why) {
  if (::RemoveDirectoryW(path.c_str())) return true;
  why = windows::error_text(::GetLastError());
  return false;
}

bool remove_file(const fs::path& path, std::string& why) {
  if (::DeleteFileW(path.c_str())) return true;
  DWORD code = ::GetLastError();
  // A read-only file of ours (an installed file kept aside) goes once it may be
  // written; a link is removed as itself, so its target's attributes stay untouched.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_READONLY &&
      ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (::DeleteFileW(path.c_str())) return true;
    code = ::GetLastError();
    ::SetFileAttributesW(path.c_str(), attributes);
  }
  // A running program's file stays (access denied), and so does one another program
  // holds without letting it be removed (a sharing violation).
  why = windows::error_text(code);
  return false;
}

}  // namespace system_files
}  // namespace corvanta::updater
