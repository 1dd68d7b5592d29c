#pragma once
// What a shell command printed, for tests and benchmarks that drive the session's sound
// server (pactl) or other tools of the test machine.

#include <cstdio>
#include <string>

namespace corvanta::testing {

// Everything the command wrote to its standard output; empty when it could not run.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The same without the line breaks and spaces at its end (a module number, say).
inline std::string command_line(const std::string& command) {
  std::string out = command_output(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace corvanta::testing
