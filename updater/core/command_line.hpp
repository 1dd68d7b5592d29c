#pragma once
// The updater's command line: five options, each with one value. Pure text in, a
// decision out; no window and no process state, so it is tested on its own.
#include <filesystem>
#include <string>
#include <vector>

namespace corvanta::updater {

struct UpdaterOptions {
  std::filesystem::path zip;          // the downloaded package
  std::filesystem::path target;       // the program folder, which holds the executable
  std::string exe;                    // file name of the executable to start afterwards
  int pid = 0;                        // process to wait for; 0 means none
  std::filesystem::path extract_dir;  // where to unpack; the program folder when not given
};

struct CommandLine {
  enum class Action { run, show_help, fail };
  Action action = Action::fail;
  UpdaterOptions options;  // filled when action == run
  std::string message;     // the help text, or the usage line and the error
};

inline constexpr int USAGE_FAILURE_STATUS = 2;

// args are the arguments after the program name. Accepts "--opt value" and "--opt=value";
// a later repetition of an option wins.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_line();
std::string help_text();

}  // namespace corvanta::updater
