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

// The program's arguments after its name, as UTF-8: on Linux argv as it is, on Windows
// the wide command line (argv holds it in the ANSI code page, which cannot hold a
// folder under a user name with "Đ" or Chinese characters).
// (command_line_linux.cpp, command_line_windows.cpp)
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace corvanta::updater
