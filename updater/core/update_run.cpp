#include "updater/core/update_run.hpp"

#include <cstdio>
#include <exception>
#include <thread>

#include "updater/core/archive_paths.hpp"
#include "updater/core/extraction_folder.hpp"
#include "updater/core/file_release.hpp"
#include "updater/core/process_launch.hpp"
#include "updater/core/text_paths.hpp"
#include "updater/core/tone_beep.hpp"
#include "updater/core/update_error.hpp"
#include "updater/core/zip_archive.hpp"

namespace corvanta::updater {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* ERROR_TITLE = "Error";

// Ends the update early: the box has been shown, the window closes.
struct Stop {};

// From the first file written to the client started (or a failure), on every path.
class WritingPhase {
 public:
  explicit WritingPhase(UpdateView& view) : view_(view) {}
  ~WritingPhase() {
    try {
      view_.writing_finished();
    } catch (...) {
    }
  }
  WritingPhase(const WritingPhase&) = delete;
  WritingPhase& operator=(const WritingPhase&) = delete;

 private:
  UpdateView& view_;
};

class UpdateRun {
 public:
  UpdateRun(const UpdaterOptions& options, UpdateView& view, const UpdateServices& services)
      : options_(options), view_(view), services_(services) {}

  void run() {
    wait_for_client();
    wait_for_executable();
    if (!fs::exists(options_.zip)) stop_with("Update file not found:\n" + path_to_utf8(options_.zip));
    // The player closed the window while the update waited: the package stays as it
    // is and nothing has been written.
    if (!view_.writing_starts()) throw Stop{};
    const WritingPhase writing(view_);
    extract();
    view_.log("Update complete!");
    services_.sleep(milliseconds(1000));
    std::error_code ignored;
    fs::remove(options_.zip, ignored);
    launch();
  }

  [[noreturn]] void stop_with(const std::string& text) {
    view_.show_error(ERROR_TITLE, text);
    throw Stop{};
  }

 private:
  fs::path executable() const { return options_.target / options_.exe; }

  void wait_for_client() {
    if (options_.pid == 0) return;
    view_.log("Waiting for Corvanta (PID " + std::to_string(options_.pid) + ") to close...");
    if (services_.wait_for_process(options_.pid, services_.process_timeout) == ProcessWait::still_running) {
      view_.log("Error: Game process did not close.");
      stop_with("Game process did not close. Please close it manually.");
    }
  }

  void wait_for_executable() {
    const fs::path exe = executable();
    for (int failures = 0; failures < FILE_RELEASE_TRIES;) {
      if (probe_for_append(exe).state != FileState::in_use) return;
      services_.sleep(milliseconds(1000));
      ++failures;
      view_.log("Waiting for file release... (" + std::to_string(failures) + "/" +
                std::to_string(FILE_RELEASE_TRIES) + ")");
    }
    stop_with("Cannot update: Files are still in use.");
  }

  void extract() {
    view_.log("Analyzing update package...");
    const ZipArchive archive(options_.zip);
    const auto& names = archive.names();
    const std::size_t total = names.size();
    prefix_ = detect_root_prefix(names);
    if (!prefix_.empty()) view_.log("Detected root folder: " + prefix_);

    view_.log("Extracting update...");
    ExtractionFolder folder(options_.extract_dir);
    BeepSchedule beeps;
    for (std::size_t i = 0; i < total; ++i) {
      const std::string& name = names[i];
      if (name.ends_with('/')) continue;
      extract_entry(archive, folder, i);

      view_.set_progress(static_cast<double>(i + 1) / static_cast<double>(total) * 100.0);
      const int whole = static_cast<int>((i + 1) * 100 / total);
      if (services_.beep) {
        if (auto hz = beeps.frequency_for(whole)) services_.beep(*hz, BEEP_DURATION_MS);
      }
      if (i % 10 == 0) view_.log("Extracting: " + std::to_string(whole) + "%");
    }
  }

  void extract_entry(const ZipArchive& archive, ExtractionFolder& folder, std::size_t index) {
    const std::string& name = archive.names()[index];
    const auto parts = contained_path_parts(strip_root_prefix(name, prefix_));
    // Entries that would land outside the extraction folder are left out; the rest of
    // the package still installs.
    if (!parts) return skipped(name, "its path leaves the extraction folder");
    if (archive.is_symlink(index)) return skipped(name, "it is a symbolic link");
    const auto outcome = folder.write_file(*parts, archive.unix_permissions(index),
                                           [&](int fd, const fs::path& shown) { archive.copy_to(index, fd, shown); });
    if (outcome == WriteOutcome::refused_link) skipped(name, "a symbolic link lies on its path");
  }

  static void skipped(const std::string& name, const char* why) {
    std::fprintf(stderr, "Skipped entry %s: %s\n", name.c_str(), why);
  }

  void launch() {
    view_.log("Launching " + options_.exe + "...");
    const fs::path exe = executable();
    if (!fs::exists(exe)) stop_with("Executable not found:\n" + path_to_utf8(exe));
    services_.launch(exe, options_.target);
  }

  const UpdaterOptions& options_;
  UpdateView& view_;
  const UpdateServices& services_;
  std::string prefix_;  // the single root folder left out, or ""
};

}  // namespace

UpdateServices UpdateServices::system() {
  UpdateServices services;
  services.wait_for_process = wait_for_process_exit;
  services.sleep = [](milliseconds duration) { std::this_thread::sleep_for(duration); };
  services.beep = play_tone_in_background;
  services.launch = start_detached;
  return services;
}

void run_update(const UpdaterOptions& options, UpdateView& view, const UpdateServices& services) {
  try {
    UpdateRun(options, view, services).run();
  } catch (const Stop&) {
    // The box has been shown.
  } catch (const std::exception& error) {
    try {
      view.show_error("Update Failed", std::string("An error occurred:\n") + error.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      view.show_error("Update Failed", "An error occurred:\nunknown error");
    } catch (...) {
    }
  }
  try {
    view.close();
  } catch (...) {
  }
}

}  // namespace corvanta::updater
