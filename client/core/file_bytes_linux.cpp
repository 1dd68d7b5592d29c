#include "client/core/file_bytes.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvanta {
namespace {

std::string reason(const char* step, const std::filesystem::path& path, int error_number) {
  return std::string(step) + " " + path.string() + ": " + std::strerror(error_number);
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(reason("cannot open", path, errno));
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      throw std::runtime_error(reason("cannot read", path, error_number));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

NewFileOutcome write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return {NewFileOutcome::Kind::name_taken, {}};
    return {NewFileOutcome::Kind::failed, reason("cannot create", path, errno)};
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error_number = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return {NewFileOutcome::Kind::failed, reason("cannot write", path, error_number)};
    }
    written += static_cast<std::size_t>(n);
  }
  int error_number = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) {
    ::unlink(path.c_str());
    return {NewFileOutcome::Kind::failed, reason("cannot write", path, error_number)};
  }
  return {NewFileOutcome::Kind::written, {}};
}

NewFileOutcome move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {NewFileOutcome::Kind::written, {}};
  }
  if (errno == EEXIST) return {NewFileOutcome::Kind::name_taken, {}};
  return {NewFileOutcome::Kind::failed, "cannot move " + from.string() + " aside: " + std::strerror(errno)};
}

}  // namespace corvanta
