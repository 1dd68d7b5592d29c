#include "updater/core/extraction_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

namespace fs = std::filesystem;

// Owns one open descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool is_symlink_at(int dir_fd, const std::string& name) {
  struct stat info {};
  return ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".corvanta-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

ExtractionFolder::ExtractionFolder(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) throw_system_error("Cannot create folder", root_, ec.value());
  root_fd_ = ::open(root_.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (root_fd_ < 0) throw_system_error("Cannot open folder", root_, errno);
}

ExtractionFolder::~ExtractionFolder() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

WriteOutcome ExtractionFolder::write_file(const std::vector<std::string>& parts, std::optional<mode_t> permissions,
                                          const std::function<void(int, const fs::path&)>& fill) {
  fs::path shown = root_;
  Fd dir(::dup(root_fd_));
  if (dir.get() < 0) throw_system_error("Cannot open folder", root_, errno);

  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string& part = parts[k];
    shown /= part;
    if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
      throw_system_error("Cannot create folder", shown, errno);
    }
    Fd next(::openat(dir.get(), part.c_str(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC));
    if (next.get() < 0) {
      const int err = errno;
      if (is_symlink_at(dir.get(), part)) return WriteOutcome::refused_link;
      throw_system_error("Cannot open folder", shown, err);
    }
    dir = std::move(next);
  }

  const std::string& name = parts.back();
  shown /= name;
  // Recorded permissions go through the umask like any new file's; a replaced file
  // without them keeps exactly the permissions it had.
  const mode_t create_mode = permissions ? *permissions : 0666;
  std::optional<mode_t> keep_mode;
  if (struct stat old {}; !permissions && ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(old.st_mode)) {
    keep_mode = old.st_mode & 0777;
  }

  const std::string temp = temporary_name();
  Fd file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (file.get() < 0) throw_system_error("Cannot write", shown, errno);
  try {
    if (keep_mode && ::fchmod(file.get(), *keep_mode) != 0) throw_system_error("Cannot set permissions", shown, errno);
    fill(file.get(), shown);
    if (::close(file.release()) != 0) throw_system_error("Cannot write", shown, errno);
    // rename replaces a symbolic link at the name itself, never what it points to.
    if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
      throw_system_error("Cannot replace", shown, errno);
    }
  } catch (...) {
    file.reset();
    ::unlinkat(dir.get(), temp.c_str(), 0);
    throw;
  }
  return WriteOutcome::written;
}

}  // namespace corvanta::updater
