#pragma once
// Read-only access to one zip archive through libzip. Owned and used by one thread
// (the updater's worker).
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace corvanta::updater {

class ZipArchive {
 public:
  // Throws UpdateError with libzip's reason when the file is not a readable archive.
  explicit ZipArchive(const std::filesystem::path& file);

  std::size_t size() const { return names_.size(); }
  // Entry names in archive order, folders ("name/") included.
  const std::vector<std::string>& names() const { return names_; }

  // A symbolic-link entry (Unix attributes S_IFLNK): never unpacked.
  bool is_symlink(std::size_t index) const;
  // The permission bits the archive records for a file made on Unix.
  std::optional<mode_t> unix_permissions(std::size_t index) const;

  // Writes the entry's content to fd. Throws UpdateError on a damaged entry or a failed write.
  void copy_to(std::size_t index, int fd, const std::filesystem::path& shown_as) const;

 private:
  std::optional<mode_t> unix_mode(std::size_t index) const;

  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Closer> archive_;
  std::vector<std::string> names_;
};

}  // namespace corvanta::updater
