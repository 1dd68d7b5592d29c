#include "updater/core/file_release.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvanta::updater {

FileProbe probe_for_append(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {FileState::missing, {}};
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return {FileState::missing, {}};
    return {FileState::in_use, std::error_code(err, std::generic_category())};
  }
  ::close(fd);
  return {FileState::free, {}};
}

}  // namespace corvanta::updater
