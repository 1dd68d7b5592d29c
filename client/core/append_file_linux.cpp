#include "client/core/append_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {

std::FILE* open_private_append(const std::filesystem::path& path, bool truncate, std::uintmax_t& size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
  if (fd < 0) return nullptr;
  struct stat facts {};
  ::fchmod(fd, 0600);
  size = ::fstat(fd, &facts) == 0 ? static_cast<std::uintmax_t>(facts.st_size) : 0;
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace corvanta
