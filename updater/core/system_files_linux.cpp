// The file rules of Linux: the POSIX calls, with Linux's RENAME_NOREPLACE for a move that
// never replaces.
#include "updater/core/system_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "updater/core/update_error.hpp"

namespace corvanta::updater::system_files {
namespace {

namespace fs = std::filesystem;

std::size_t limit_or(const fs::path& folder, int name, std::size_t fallback) {
  errno = 0;
  const long value = ::pathconf(folder.c_str(), name);
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace

fs::path from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string to_utf8(const fs::path& path) { return path.string(); }

bool is_plain_name(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find_first_of(std::string_view("/\0", 2)) == part.npos;
}

EntryKind kind_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return EntryKind::missing;
    throw_system_error("Cannot examine", path, errno);
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::link;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

std::optional<unsigned> permissions_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 0777);
}

std::uint64_t available_bytes(const fs::path& folder) {
  std::error_code ec;
  const fs::space_info space = fs::space(folder, ec);
  if (ec) throw_system_error("Cannot read the free space of", folder, ec.value());
  return space.available;
}

NameLimits name_limits(const fs::path& folder) {
  return {limit_or(folder, _PC_NAME_MAX, NAME_MAX), limit_or(folder, _PC_PATH_MAX, PATH_MAX)};
}

std::size_t native_length(const fs::path& path) { return path.native().size(); }

NewFile::NewFile(const fs::path& path, std::optional<unsigned> recorded, std::optional<unsigned> exact) : path_(path) {
  const mode_t create_mode = recorded ? static_cast<mode_t>(*recorded & 0777) : 0666;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
  if (fd_ < 0) throw_system_error("Cannot write", path, errno);
  if (exact && ::fchmod(fd_, static_cast<mode_t>(*exact & 0777)) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path.c_str());
    throw_system_error("Cannot set permissions", path, err);
  }
}

NewFile::~NewFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

void NewFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_system_error("Cannot write", path_, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void NewFile::finish() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path_.c_str());
    throw_system_error("Cannot write", path_, err);
  }
}

void move_entry(const fs::path& from, const fs::path& to) {
  const auto fail = [&](int err) {
    throw UpdateError("Cannot move " + to_utf8(from) + " to " + to_utf8(to) + ": " + std::strerror(err));
  };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int err = errno;
  // A file system that cannot promise "no replace" in one call: look first.
  if (err != EINVAL && err != ENOSYS) fail(err);
  if (kind_of(to) != EntryKind::missing) fail(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno);
}

void ensure_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  const int err = errno;
  if (err == EEXIST && kind_of(path) == EntryKind::folder) return;
  throw_system_error("Cannot create folder", path, err == EEXIST ? ENOTDIR : err);
}

bool remove_empty_folder(const fs::path& path, std::string& why) {
  if (::rmdir(path.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

bool remove_file(const fs::path& path, std::string& why) {
  if (::unlink(path.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

}  // namespace corvanta::updater::system_files
