#include "client/core/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvanta {
namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

}  // namespace

struct NewFile::Handle {
  int fd = -1;
};

NewFile::NewFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

NewFile::~NewFile() {
  if (handle_->fd >= 0) ::close(handle_->fd);
}

std::unique_ptr<NewFile> NewFile::replace(const std::filesystem::path& path, std::string& error) {
  // O_EXCL and O_NOFOLLOW make sure the bytes go into a new file of our own.
  ::unlink(path.c_str());
  auto handle = std::make_unique<Handle>();
  handle->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle->fd < 0) {
    error = path.string() + ": " + system_error_text(errno);
    return nullptr;
  }
  return std::unique_ptr<NewFile>(new NewFile(std::move(handle)));
}

bool NewFile::write(const char* data, std::size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t written = ::write(handle_->fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = system_error_text(errno);
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool NewFile::close(std::string& error) {
  if (handle_->fd < 0) return true;
  const int result = ::close(handle_->fd);
  handle_->fd = -1;
  if (result != 0) error = system_error_text(errno);
  return result == 0;
}

}  // namespace corvanta
