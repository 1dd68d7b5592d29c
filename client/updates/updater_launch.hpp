#pragma once
// Handing a downloaded package to the separate updater program.
//
// The updater is looked for in the program folder, then in its "_internal"
// subfolder; it runs from a copy in the temporary folder so that the package may
// replace the updater's own file. It is started as a process of its own session, from
// an argument vector (never through a shell), and not waited for. Ending the client
// afterwards is the caller's part.
// No wxWidgets here.
// Thread: stateless; callable from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::updates {

// "updater.exe" on Windows, "updater" elsewhere (the build names it).
inline constexpr std::string_view UPDATER_FILE_NAME = CORVANTA_UPDATER_FILE_NAME;

// Where this client runs: its executable, the temporary folder and its process id.
struct LaunchPlace {
  std::filesystem::path executable;
  std::filesystem::path temp_folder;
  long pid = 0;

  // This process: its executable, the system's temporary folder and its process id.
  static LaunchPlace current();
  std::filesystem::path program_folder() const { return executable.parent_path(); }
};

struct UpdaterLookup {
  std::optional<std::filesystem::path> found;
  std::filesystem::path internal_candidate;  // the "_internal" path, told when none is found
};
UpdaterLookup find_updater(const std::filesystem::path& program_folder);

// The updater's arguments after the program name, in the order it expects.
std::vector<std::string> updater_arguments(const std::filesystem::path& zip,
                                           const std::filesystem::path& program_folder,
                                           const std::string& executable_name, long pid,
                                           const std::optional<std::filesystem::path>& extract_dir);

// Copies `from` to a new file `to` (an existing file of that name is replaced; a link
// is never followed), with the source's permission bits and its access and modification times.
// Returns the failure's text, or nothing on success.
std::optional<std::string> copy_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Starts `program` with `arguments` (argv[0] is the program's path) in a session of
// its own (on Windows a process group of its own, without a console), without a shell
// and without waiting. Returns its process id; throws std::system_error when it
// cannot be started.
long start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// One Windows command line holding `words` (the program first), quoted so that the
// C runtime's and CommandLineToArgvW's rules give back exactly these words: a word
// with a space, a tab or a quote, and an empty one, goes in quotes; backslashes before
// a quote are doubled and the quote escaped.
std::string windows_command_line(const std::vector<std::string>& words);

struct LaunchOutcome {
  enum class Kind { started, updater_not_found, failed };
  Kind kind = Kind::failed;
  std::string error;                   // for `failed`
  std::filesystem::path missing_path;  // for `updater_not_found`
  std::filesystem::path program;       // the updater that was started
  std::vector<std::string> arguments;
  long child_pid = 0;
};

// Finds the updater, copies it to the temporary folder (when the copy fails, prints
// "Failed to copy updater to temp: {e}" and uses it where it lies) and starts it for
// `zip`, with "--extract-dir" when `extract_dir` is given. Never throws.
LaunchOutcome launch_updater(const LaunchPlace& place, const std::filesystem::path& zip,
                             const std::optional<std::filesystem::path>& extract_dir);

}  // namespace corvanta::updates
