// The updater's entry: reads the command line before any window exists, then runs
// the window until it closes.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "updater/app/updater_app.hpp"
#include "updater/core/command_line.hpp"

int main(int argc, char** argv) {
  using corvanta::updater::CommandLine;
  const std::vector<std::string> args = corvanta::updater::program_arguments(argc, argv);
  const CommandLine command_line = corvanta::updater::parse_command_line(args);
  if (command_line.action == CommandLine::Action::show_help) {
    std::fputs(command_line.message.c_str(), stdout);
    return 0;
  }
  if (command_line.action == CommandLine::Action::fail) {
    std::fputs(command_line.message.c_str(), stderr);
    return corvanta::updater::USAGE_FAILURE_STATUS;
  }

  wxApp::SetInstance(new corvanta::updater::UpdaterApp(command_line.options));
  // The toolkit sees only the program name: every other argument is ours.
  int toolkit_argc = 1;
  const int status = wxEntry(toolkit_argc, argv);
  // Whatever the update's outcome the program ends with 0. Tone threads and a worker
  // abandoned by an early close may still run, so end without static destructors.
  std::fflush(nullptr);
  std::_Exit(status == 0 ? 0 : EXIT_FAILURE);
}
