#pragma once
// Text at the Windows calls of the updater: Windows takes and gives UTF-16, the updater
// holds UTF-8. Only the updater's Windows files include this (made in
// system_files_windows.cpp, beside the path conversions).
#include <filesystem>
#include <string>
#include <string_view>

namespace corvanta::updater::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's own words for an error code, with the number: "Access is denied. (5)".
std::string error_text(unsigned long code);

// "<what>: <path>: <the system's words for code>", the form every failed call reports.
[[noreturn]] void throw_error(std::string_view what, const std::filesystem::path& path, unsigned long code);

}  // namespace corvanta::updater::windows
