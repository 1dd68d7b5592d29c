#pragma once
// Helpers for the updater's tests: a temporary folder, zip archives made with libzip,
// and a view that records what the update showed.
#include <sys/stat.h>

#include <filesystem>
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

  std::string name;            // a name ending in "/" is a folder entry
  std::string content;
  std::optional<mode_t> mode;  // Unix mode recorded in the archive (S_IFLNK for a link); none: a Windows entry
};

// Writes a real zip archive with the entries in this order; content is stored uncompressed.
void write_zip(const fs::path& file, const std::vector<ZipEntry>& entries);

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& content);

// Records every call in order. Used on the thread that runs the update.
class RecordingView : public UpdateView {
 public:
  void log(const std::string& text) override { statuses.push_back(text); events.push_back("status: " + text); }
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
