// On Windows the arguments are read back from the wide command line, as Windows itself
// splits it, and turned into UTF-8.
#include "updater/core/command_line.hpp"

#include <windows.h>
#include <shellapi.h>

#include "updater/core/windows_text.hpp"

namespace corvanta::updater {

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::narrow(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace corvanta::updater
