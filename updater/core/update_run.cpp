#include "updater/core/update_run.hpp"

#include <cstdio>
#include <exception>
#include <thread>

#include "updater/core/archive_paths.hpp"
#include "updater/core/file_release.hpp"
#include "updater/core/install_transaction.hpp"
#include "updater/core/package_plan.hpp"
#include "updater/core/process_launch.hpp"
#include "updater/core/system_files.hpp"
#include "updater/core/tone_beep.hpp"
#include "updater/core/update_error.hpp"
#include "updater/core/zip_archive.hpp"
#include "updater/core/zip_layout.hpp"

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
    if (!fs::exists(options_.zip)) stop_with("Update file not found:\n" + system_files::to_utf8(options_.zip));
    // The player closed the window while the update waited: nothing has been written.
    if (!view_.writing_starts()) throw Stop{};
    const WritingPhase writing(view_);
    install();
    view_.log("Update complete!");
    services_.sleep(milliseconds(1000));
    remove_package(options_);
    launch();
  }

  // What the failure box adds after the failure's reason: whether Corvanta is as it was.
  const std::string& after_failure() const { return after_failure_; }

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
      view_.log("Waiting for file release... (" + std::to_string(failures) + "/" + std::to_string(FILE_RELEASE_TRIES) +
                ")");
    }
    stop_with("Cannot update: Files are still in use.");
  }

  // Checks the whole package, writes its files into the working folder, then puts
  // them in place; on any failure the folder is put back as it was.
  void install() {
    // What an earlier update could not remove at the time (its own running copy) goes
    // now that its process has ended.
    InstallTransaction::remove_finished_leftovers(options_.extract_dir);
    view_.log("Analyzing update package...");
    const ZipArchive archive(options_.zip);
    const PackagePlan plan = checked_plan(archive);

    view_.log("Extracting update...");
    InstallTransaction transaction(options_.extract_dir, plan.working_name);
    try {
      stage(archive, plan, transaction);
      for (const auto& entry : plan.entries) {
        if (entry.role == EntryRole::install) transaction.put_in_place(entry.parts);
      }
    } catch (...) {
      note_rollback(transaction.roll_back());
      throw;
    }
    transaction.commit();
    after_failure_ = "The update was installed.";
  }

  // Everything that can be known of the package before a byte is written, cheap
  // checks first so that a bomb is refused without reading its data.
  PackagePlan checked_plan(const ZipArchive& archive) {
    prefix_ = detect_root_prefix(archive.names());
    if (!prefix_.empty()) view_.log("Detected root folder: " + prefix_);
    const PackageLimits limits;
    check_package_bounds(archive, read_zip_layout(options_.zip), limits);
    PackagePlan plan = plan_package(archive, prefix_, options_.extract_dir);
    check_free_space(plan, options_.extract_dir, limits);
    verify_package_data(archive, plan);
    return plan;
  }

  void note_rollback(const RollbackReport& report) {
    if (report.complete) return;
    after_failure_ = "Corvanta could not be put back as it was: " + report.first_failure +
                     "\nThe files the update replaced are kept in " + system_files::to_utf8(report.kept_replaced) + ".";
  }

  void stage(const ZipArchive& archive, const PackagePlan& plan, InstallTransaction& transaction) {
    const std::size_t total = archive.size();
    BeepSchedule beeps;
    for (std::size_t i = 0; i < total; ++i) {
      const PlannedEntry& entry = plan.entries[i];
      if (entry.role == EntryRole::folder) continue;
      if (entry.role == EntryRole::install) {
        // Recorded permissions win; a file without them keeps those of the one it replaces.
        system_files::NewFile file(transaction.staged_path(entry.parts), entry.recorded_permissions,
                                   entry.recorded_permissions ? std::nullopt : entry.kept_permissions);
        archive.read(i, [&file](const char* data, std::size_t size) { file.write(data, size); });
        file.finish();
      }

      view_.set_progress(static_cast<double>(i + 1) / static_cast<double>(total) * 100.0);
      const int whole = static_cast<int>((i + 1) * 100 / total);
      if (services_.beep) {
        if (auto hz = beeps.frequency_for(whole)) services_.beep(*hz, BEEP_DURATION_MS);
      }
      if (i % 10 == 0) view_.log("Extracting: " + std::to_string(whole) + "%");
    }
  }

  void launch() {
    view_.log("Launching " + options_.exe + "...");
    const fs::path exe = executable();
    if (!fs::exists(exe)) stop_with("Executable not found:\n" + system_files::to_utf8(exe));
    services_.launch(exe, options_.target);
  }

  const UpdaterOptions& options_;
  UpdateView& view_;
  const UpdateServices& services_;
  std::string prefix_;  // the single root folder left out, or ""
  std::string after_failure_ = "Corvanta was not changed.";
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
  UpdateRun run(options, view, services);
  const auto failed = [&](const std::string& why) {
    try {
      view.show_error("Update Failed", "An error occurred:\n" + why + "\n\n" + run.after_failure());
    } catch (...) {
    }
  };
  try {
    run.run();
  } catch (const Stop&) {
    // The box has been shown.
  } catch (const std::exception& error) {
    failed(error.what());
  } catch (...) {
    failed("unknown error");
  }
  // The package is of no use once the updater ends, whatever the outcome: the client
  // downloads a new one for its next try.
  remove_package(options);
  try {
    view.close();
  } catch (...) {
  }
}

void remove_package(const UpdaterOptions& options) {
  std::error_code ignored;
  fs::remove(options.zip, ignored);
}

}  // namespace corvanta::updater
