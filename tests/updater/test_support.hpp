#pragma once
// Helpers for the updater's tests: a temporary folder, zip archives made with libzip,
// and a view that records what the update showed.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

#include "updater/core/update_run.hpp"

namespace corvanta::updater::testing {

namespace fs = std::filesystem;

using TempFolder = ::corvanta::testing::support::TempFolder;

struct ZipEntry {
  ZipEntry(std::string entry_name, std::string entry_content = "", std::optional<mode_t> entry_mode = std::nullopt)
      : name(std::move(entry_name)), content(std::move(entry_content)), mode(entry_mode) {}

  std::string name;  // a name ending in "/" is a folder entry
  std::string content;
  std::optional<mode_t> mode;  // Unix mode recorded in the archive (S_IFLNK for a link); none: a Windows entry
};

// Writes a real zip archive with the entries in this order; content is stored uncompressed.
void write_zip(const fs::path& file, const std::vector<ZipEntry>& entries);

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& content);

// Everything below folder, by relative path: each file's permissions (on Windows its
// attributes), modification time and bytes, each folder's permissions, each link's
// target. Two snapshots are equal when the folder is byte for byte as it was, with the
// very same files. (test_support_linux.cpp, test_support_windows.cpp)
std::map<std::string, std::string> snapshot(const fs::path& folder);

// Runs check as a user without special rights: as root, in a child process that has
// become "nobody" after everything below `owned` was given to it (permissions do not
// bind root). check returns what went wrong, empty when all is well; so does this.
// Linux only (test_support_linux.cpp).
std::string run_unprivileged(const fs::path& owned, const std::function<std::string()>& check);

// One entry of a zip written byte by byte, for archives no archiver would make.
struct RawEntry {
  std::string name;
  std::string stored;                  // the bytes as stored (method 0: the content)
  std::uint32_t crc = 0;               // of the content
  std::uint64_t size = 0;              // uncompressed, as the directory says
  std::uint16_t method = 0;            // 0 stored, 8 deflated
  std::optional<std::size_t> same_as;  // its directory record points at that entry's local header
  bool zip64 = false;                  // sizes and offset in the directory's zip64 extra field
};
// A zip with these entries: local headers and data in order, then the central
// directory and its end record.
std::string raw_zip(const std::vector<RawEntry>& entries);
// A stored entry of content, with its checksum.
RawEntry stored_entry(std::string name, const std::string& content);

// Records every call in order. Used on the thread that runs the update.
class RecordingView : public UpdateView {
 public:
  void log(const std::string& text) override {
    statuses.push_back(text);
    events.push_back("status: " + text);
  }
  void set_progress(double percent) override { progress.push_back(percent); }
  void show_error(const std::string& title, const std::string& text) override {
    boxes.push_back(title + " / " + text);
    events.push_back("box: " + title + " / " + text);
  }
  void close() override {
    ++closes;
    events.push_back("close");
  }

  std::vector<std::string> statuses;
  std::vector<std::string> boxes;
  std::vector<std::string> events;
  std::vector<double> progress;
  int closes = 0;
};

}  // namespace corvanta::updater::testing
