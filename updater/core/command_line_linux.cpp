// On Linux the arguments are the bytes the desktop wrote, UTF-8: argv as it is.
#include "updater/core/command_line.hpp"

namespace corvanta::updater {

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace corvanta::updater
