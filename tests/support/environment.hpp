#pragma once
// Setting and clearing variables of the test's own environment, on either system
// (Windows has neither setenv nor unsetenv, and its narrow calls use the ANSI code
// page: values go in as UTF-16 there). Header-only.

#include <string>

#ifdef _WIN32
#include <windows.h>

#include <stdlib.h>
#else
#include <stdlib.h>
#endif

namespace corvanta::testing::support {

#ifdef _WIN32
inline std::wstring widen_for_environment(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), needed);
  return wide;
}

// The C runtime's copy and the process's own environment both change.
inline void set_environment(const std::string& name, const std::string& value) {
  ::_wputenv_s(widen_for_environment(name).c_str(), widen_for_environment(value).c_str());
}
inline void unset_environment(const std::string& name) { ::_wputenv_s(widen_for_environment(name).c_str(), L""); }
#else
inline void set_environment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}
inline void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }
#endif

}  // namespace corvanta::testing::support
