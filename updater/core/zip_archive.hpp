#pragma once
// Read-only access to one zip archive through libzip. Owned and used by one thread
// (the updater's worker).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

  // What the central directory says of an entry.
  struct EntryFacts {
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t compressed_size = 0;
  };
  EntryFacts facts(std::size_t index) const;

  // Hands the entry's content to sink piece by piece, from its start to its end.
  // Throws UpdateError when its data is damaged, when its checksum does not match, or
  // when it holds more or fewer bytes than the directory says (reading stops at the
  // first byte too many, so a lying entry cannot make it run on).
  void read(std::size_t index, const std::function<void(const char* data, std::size_t size)>& sink) const;

 private:
  std::optional<mode_t> unix_mode(std::size_t index) const;

  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Closer> archive_;
  std::vector<std::string> names_;
};

}  // namespace corvanta::updater
