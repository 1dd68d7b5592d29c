#include "client/updates/updater_copies.hpp"

#include "client/core/log.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace corvanta::updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view COPY_PREFIX = "corvanta_updater_";
constexpr std::string_view COPY_SUFFIX = ".exe";

using FileIdentity = std::pair<dev_t, ino_t>;

// The files running programs were started from, as far as this user may see them.
std::set<FileIdentity> running_program_files() {
  std::set<FileIdentity> files;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front()))) continue;
    struct stat info {};
    // Follows /proc/<pid>/exe to the very file, even one since removed or renamed.
    if (::stat((it->path() / "exe").c_str(), &info) == 0) files.emplace(info.st_dev, info.st_ino);
  }
  return files;
}

bool process_exists(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

long pid_in_name(std::string_view name) {
  const std::string_view digits = name.substr(COPY_PREFIX.size(), name.size() - COPY_PREFIX.size() - COPY_SUFFIX.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return error == std::errc() && end == digits.data() + digits.size() ? pid : 0;
}

}  // namespace

bool is_updater_copy_name(std::string_view name) {
  if (!name.starts_with(COPY_PREFIX) || !name.ends_with(COPY_SUFFIX)) return false;
  if (name.size() <= COPY_PREFIX.size() + COPY_SUFFIX.size()) return false;
  for (std::size_t k = COPY_PREFIX.size(); k < name.size() - COPY_SUFFIX.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(name[k]))) return false;
  }
  return true;
}

std::vector<fs::path> remove_old_updater_copies(const fs::path& temp_folder) {
  std::vector<fs::path> removed;
  std::vector<fs::path> candidates;
  std::error_code error;
  for (fs::directory_iterator it(temp_folder, error), end; !error && it != end; it.increment(error)) {
    if (is_updater_copy_name(it->path().filename().string())) candidates.push_back(it->path());
  }
  if (candidates.empty()) return removed;

  const std::set<FileIdentity> running = running_program_files();
  for (const auto& copy : candidates) {
    struct stat info {};
    if (::lstat(copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (running.contains({info.st_dev, info.st_ino})) continue;
    if (process_exists(pid_in_name(copy.filename().string()))) continue;
    if (::unlink(copy.c_str()) != 0) {
      log::warning("corvanta", "Could not remove the old updater copy " + copy.string() + ": " +
                                   std::system_category().message(errno));
      continue;
    }
    log::info("corvanta", "Removed the old updater copy " + copy.string());
    removed.push_back(copy);
  }
  return removed;
}

}  // namespace corvanta::updates
