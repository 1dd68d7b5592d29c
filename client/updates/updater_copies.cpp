#include "client/updates/updater_copies.hpp"

#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"
#include "client/updates/updater_copies_system.hpp"

#include <cctype>
#include <charconv>
#include <string>
#include <system_error>

namespace corvanta::updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view COPY_PREFIX = "corvanta_updater_";
constexpr std::string_view COPY_SUFFIX = ".exe";

}  // namespace

namespace copies {

long pid_in_name(std::string_view name) {
  if (!is_updater_copy_name(name)) return 0;
  const std::string_view digits =
      name.substr(COPY_PREFIX.size(), name.size() - COPY_PREFIX.size() - COPY_SUFFIX.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return error == std::errc() && end == digits.data() + digits.size() ? pid : 0;
}

}  // namespace copies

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
    if (is_updater_copy_name(path_to_utf8(it->path().filename()))) candidates.push_back(it->path());
  }
  if (candidates.empty()) return removed;

  const std::vector<copies::Removal> outcomes = copies::remove_unused(candidates);
  for (std::size_t k = 0; k < candidates.size() && k < outcomes.size(); ++k) {
    const fs::path& copy = candidates[k];
    switch (outcomes[k].outcome) {
      case copies::Removal::Outcome::kept:
        continue;
      case copies::Removal::Outcome::failed:
        log::warning("corvanta",
                     "Could not remove the old updater copy " + path_to_utf8(copy) + ": " + outcomes[k].why);
        continue;
      case copies::Removal::Outcome::removed:
        log::info("corvanta", "Removed the old updater copy " + path_to_utf8(copy));
        removed.push_back(copy);
        continue;
    }
  }
  return removed;
}

}  // namespace corvanta::updates
