#pragma once
// A file of the program's own, written in pieces (a download on its way): created new
// for this user alone, never through a link someone left under its name.
// Thread: one thread at a time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace corvanta {

class NewFile {
 public:
  // Removes a file left under `path` (a stale one of ours), then creates it anew;
  // nothing, with "{path}: {reason}" in `error`, when that fails.
  static std::unique_ptr<NewFile> replace(const std::filesystem::path& path, std::string& error);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // False, with the system's reason in `error`, when the bytes could not all be written.
  bool write(const char* data, std::size_t size, std::string& error);
  // False, with the reason, when closing reported that data may not have reached the disk.
  bool close(std::string& error);

 private:
  struct Handle;
  explicit NewFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace corvanta
