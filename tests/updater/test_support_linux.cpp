// The helpers that read and use what only Linux has: Unix modes and times, users.
#include "test_support.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace corvanta::updater::testing {

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    struct stat info {};
    ::lstat(path.c_str(), &info);
    const std::string mode = std::to_string(info.st_mode & 07777);
    std::string what;
    if (S_ISLNK(info.st_mode)) {
      what = "link -> " + fs::read_symlink(path).string();
    } else if (S_ISDIR(info.st_mode)) {
      what = "folder " + mode;
    } else {
      what = "file " + mode + " " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
             " " + read_file(path);
    }
    seen[fs::relative(path, folder).string()] = what;
  }
  return seen;
}

std::string run_unprivileged(const fs::path& owned, const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  const uid_t nobody = 65534;
  const auto give = [&](const fs::path& path) {
    if (::lchown(path.c_str(), nobody, nobody) != 0) throw std::runtime_error("cannot chown " + path.string());
  };
  give(owned);
  for (const auto& item : fs::recursive_directory_iterator(owned)) give(item.path());
  const pid_t child = ::fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    const std::string problems = check();
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    ::_exit(problems.empty() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child did not end normally";
  if (WEXITSTATUS(status) == 2) return "cannot become nobody";
  return WEXITSTATUS(status) == 0 ? "" : "the check failed as nobody (its reasons are on standard error)";
}

}  // namespace corvanta::updater::testing
