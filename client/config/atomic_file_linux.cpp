#include "client/config/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

namespace fs = std::filesystem;

std::string describe(const std::string& step, const fs::path& path, int error_number) {
  return step + " " + path.string() + ": " + std::strerror(error_number);
}

// Owns the temporary file: closes it once and removes it unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    close();
    if (!kept_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  int fd_;
  fs::path path_;
  bool kept_ = false;
};

// The file the name finally refers to, so that writing replaces the link's target.
fs::path resolve_links(const fs::path& target) {
  std::error_code ec;
  fs::path current = target;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(current, ec)); ++hops) {
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

// A new file beside the target with a name nobody else uses, created with the mode a
// plain open() gives (the umask applies). Returns -1 with errno set on failure.
int create_unique(const fs::path& target, fs::path& created) {
  std::random_device random;
  static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(".tmp.");
    for (int i = 0; i < 8; ++i) suffix += DIGITS[random() % (sizeof DIGITS - 1)];
    created = target;
    created += suffix;
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, std::string_view content, int& error_number) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems cannot sync a folder
  ::close(fd);
}

}  // namespace

AtomicWriteResult write_file_atomically(const fs::path& target_name, std::string_view content,
                                        const AtomicWriteHooks& hooks) {
  const fs::path target = resolve_links(target_name);
  const fs::path folder = target.parent_path();

  fs::path temporary_name;
  const int fd = create_unique(target, temporary_name);
  if (fd < 0) return {false, describe("cannot create a temporary file beside", target, errno)};
  TemporaryFile temporary(fd, temporary_name);

  // The replacement keeps the permissions of the file it replaces.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && ::fchmod(temporary.fd(), existing.st_mode & 07777) != 0) {
    return {false, describe("cannot set the mode of", temporary.path(), errno)};
  }
  int error_number = 0;
  if (!write_all(temporary.fd(), content, error_number)) {
    return {false, describe("cannot write", temporary.path(), error_number)};
  }
  if (::fsync(temporary.fd()) != 0) return {false, describe("cannot flush", temporary.path(), errno)};
  if (temporary.close() != 0) return {false, describe("cannot close", temporary.path(), errno)};

  std::error_code renamed;
  if (hooks.rename) {
    renamed = hooks.rename(temporary.path(), target);
  } else if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    renamed = std::error_code(errno, std::generic_category());
  }
  if (renamed) {
    return {false, "cannot replace " + target.string() + ": " + renamed.message()};
  }
  temporary.keep();
  sync_folder(folder);
  return {true, {}};
}

}  // namespace corvanta
