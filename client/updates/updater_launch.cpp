#include "client/updates/updater_launch.hpp"

#include "client/core/log.hpp"
#include "client/core/program_folder.hpp"
#include "client/core/utf8_path.hpp"
#include "client/updates/update_check.hpp"

#include <system_error>

namespace corvanta::updates {

namespace fs = std::filesystem;

UpdaterLookup find_updater(const fs::path& program_folder) {
  UpdaterLookup lookup;
  const fs::path beside = program_folder / UPDATER_FILE_NAME;
  lookup.internal_candidate = internal_data_folder(program_folder) / UPDATER_FILE_NAME;
  std::error_code error;
  if (fs::is_regular_file(beside, error)) {
    lookup.found = beside;
  } else if (fs::is_regular_file(lookup.internal_candidate, error)) {
    lookup.found = lookup.internal_candidate;
  }
  return lookup;
}

std::vector<std::string> updater_arguments(const fs::path& zip, const fs::path& program_folder,
                                           const std::string& executable_name, long pid,
                                           const std::optional<fs::path>& extract_dir) {
  std::vector<std::string> arguments{"--zip", path_to_utf8(zip), "--target", path_to_utf8(program_folder),
                                     "--exe", executable_name,   "--pid",    std::to_string(pid)};
  if (extract_dir) {
    arguments.emplace_back("--extract-dir");
    arguments.push_back(path_to_utf8(*extract_dir));
  }
  return arguments;
}

LaunchOutcome launch_updater(const LaunchPlace& place, const fs::path& zip,
                             const std::optional<fs::path>& extract_dir) {
  LaunchOutcome outcome;
  try {
    const fs::path program_folder = place.program_folder();
    const UpdaterLookup lookup = find_updater(program_folder);
    if (!lookup.found) {
      outcome.kind = LaunchOutcome::Kind::updater_not_found;
      outcome.missing_path = lookup.internal_candidate;
      return outcome;
    }
    outcome.program = *lookup.found;
    const fs::path copy = updater_copy_path(place.temp_folder, place.pid);
    if (const auto failure = copy_with_times(*lookup.found, copy)) {
      log::print_line("Failed to copy updater to temp: " + *failure);
    } else {
      outcome.program = copy;
    }
    outcome.arguments =
        updater_arguments(zip, program_folder, path_to_utf8(place.executable.filename()), place.pid, extract_dir);
    outcome.child_pid = start_detached(outcome.program, outcome.arguments);
    outcome.kind = LaunchOutcome::Kind::started;
  } catch (const std::exception& failure) {
    outcome.kind = LaunchOutcome::Kind::failed;
    outcome.error = failure.what();
  } catch (...) {
    outcome.kind = LaunchOutcome::Kind::failed;
    outcome.error = "unknown failure";
  }
  return outcome;
}

std::string windows_command_line(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += word;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled, and the quote
    // itself escaped; before the closing quote they are doubled too.
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace corvanta::updates
