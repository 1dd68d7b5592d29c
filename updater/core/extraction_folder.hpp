#pragma once
// The folder an update unpacks into, and the only way files get written there.
// Every folder below it is opened component by component without following
// symbolic links, so nothing inside can redirect a write outside; every file is
// written under a temporary name in its own folder and renamed into place, so a
// failed write never leaves a half-written file under the real name.
// Owned and used by one thread (the updater's worker).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::updater {

enum class WriteOutcome { written, refused_link };

class ExtractionFolder {
 public:
  // Creates the folder with its missing parents and opens it. Throws UpdateError.
  explicit ExtractionFolder(std::filesystem::path root);
  ~ExtractionFolder();
  ExtractionFolder(const ExtractionFolder&) = delete;
  ExtractionFolder& operator=(const ExtractionFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes the file at parts (folders, then the file name) below the root, creating
  // missing folders. permissions: those to give the file; without them a replaced
  // file keeps its own and a new one gets the default. fill writes the content to the
  // descriptor it is given. Refuses (writing nothing) when a folder on the way, or
  // the name itself, is a symbolic link or another non-folder that points elsewhere.
  // Throws UpdateError when the disk refuses.
  WriteOutcome write_file(const std::vector<std::string>& parts, std::optional<mode_t> permissions,
                          const std::function<void(int fd, const std::filesystem::path& shown_as)>& fill);

 private:
  std::filesystem::path root_;
  int root_fd_ = -1;
};

}  // namespace corvanta::updater
