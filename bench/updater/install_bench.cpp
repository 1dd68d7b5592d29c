// Installs a package made from a program folder over a copy of that folder, as an
// update replaces every file, a few times over, and prints how long each phase took and
// how much disk the installation took beyond the installed folder at its peak.
//
//   updater_install_bench PROGRAM_FOLDER [ROUNDS]
//
// Only run_update's public interface is used, so the same file measures any version of
// the updater's core.
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/core/update_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace corvanta::updater;

std::uint64_t bytes_below(const fs::path& folder) {
  std::uint64_t total = 0;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) total += item.file_size();
  }
  return total;
}

// The folder as a release zip: every file under one root folder, deflated.
void make_package(const fs::path& folder, const fs::path& zip_path) {
  int code = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) std::exit(2);
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    const std::string name = "Corvanta-next/" + fs::relative(item.path(), folder).string();
    zip_source_t* source = zip_source_file(archive, item.path().c_str(), 0, -1);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) std::exit(2);
    const auto mode = static_cast<zip_uint32_t>(fs::status(item.path()).permissions()) | 0100000U;
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
  }
  if (zip_close(archive) != 0) std::exit(2);
}

// Notes when each status line appeared, and the working folders' size once every file
// has been unpacked (the last progress step), before they are put in place.
class TimingView : public UpdateView {
 public:
  explicit TimingView(fs::path target) : target_(std::move(target)) {}
  void log(const std::string& text) override { statuses.emplace_back(text, Clock::now()); }
  void set_progress(double percent) override {
    if (percent < 100.0) return;
    for (const auto& item : fs::directory_iterator(target_)) {
      if (item.path().filename().string().starts_with(".corvanta-update")) extra_bytes = bytes_below(item.path());
    }
  }
  void show_error(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    failed = true;
  }
  void close() override {}

  Clock::time_point at(const std::string& status) const {
    for (const auto& [text, when] : statuses) {
      if (text == status) return when;
    }
    return {};
  }

  std::vector<std::pair<std::string, Clock::time_point>> statuses;
  std::uint64_t extra_bytes = 0;
  bool failed = false;

 private:
  fs::path target_;
};

double ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const fs::path program = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path work = fs::temp_directory_path() / ("corvanta-install-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path package = work / "package.zip";
  make_package(program, package);
  const std::uint64_t installed_bytes = bytes_below(program);
  const std::uint64_t package_bytes = fs::file_size(package);

  UpdateServices services;
  services.wait_for_process = [](int, std::chrono::milliseconds) { return ProcessWait::ended; };
  services.sleep = [](std::chrono::milliseconds) {};
  services.launch = [](const fs::path&, const fs::path&) {};

  std::vector<double> totals, analysis, unpacking, placing;
  std::uint64_t extra = 0;
  for (int round = 0; round < rounds; ++round) {
    const fs::path target = work / "installed";
    fs::remove_all(target);
    fs::copy(program, target, fs::copy_options::recursive);
    fs::copy_file(package, work / "update.zip", fs::copy_options::overwrite_existing);
    TimingView view(target);
    const auto start = Clock::now();
    run_update(UpdaterOptions{work / "update.zip", target, "Corvanta", 0, target}, view, services);
    const auto end = Clock::now();
    if (view.failed) return 1;
    totals.push_back(ms(end - start));
    analysis.push_back(ms(view.at("Extracting update...") - view.at("Analyzing update package...")));
    unpacking.push_back(ms(view.at("Update complete!") - view.at("Extracting update...")));
    placing.push_back(ms(view.at("Launching Corvanta...") - view.at("Update complete!")));
    extra = std::max(extra, view.extra_bytes);
  }
  fs::remove_all(work);
  std::printf("package: %.1f MiB zipped, %.1f MiB of files installed\n", static_cast<double>(package_bytes) / 1048576.0,
              static_cast<double>(installed_bytes) / 1048576.0);
  std::printf(
      "rounds: %d, median ms: whole update %.0f (checking the package %.0f, unpacking and placing %.0f, "
      "deleting the package %.0f)\n",
      rounds, median(totals), median(analysis), median(unpacking), median(placing));
  std::printf("disk beyond the installed folder at the peak: %.1f MiB\n", static_cast<double>(extra) / 1048576.0);
  return 0;
}
