// On Linux a copy is removed when it is a regular file of this user, no running
// program was started from it (/proc/<pid>/exe), and the client named in it has ended.
#include "client/updates/updater_copies_system.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

namespace corvanta::updates::copies {

namespace {

namespace fs = std::filesystem;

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

}  // namespace

std::vector<Removal> remove_unused(const std::vector<fs::path>& candidates) {
  const std::set<FileIdentity> running = running_program_files();
  std::vector<Removal> outcomes;
  for (const auto& copy : candidates) {
    Removal& removal = outcomes.emplace_back();
    struct stat info {};
    if (::lstat(copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (running.contains({info.st_dev, info.st_ino})) continue;
    if (process_exists(pid_in_name(copy.filename().string()))) continue;
    if (::unlink(copy.c_str()) != 0) {
      removal = {Removal::Outcome::failed, std::system_category().message(errno)};
      continue;
    }
    removal.outcome = Removal::Outcome::removed;
  }
  return outcomes;
}

}  // namespace corvanta::updates::copies
