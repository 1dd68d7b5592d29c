#pragma once
// Paths and UTF-8 text in the updater. Its command line and its messages are UTF-8,
// but a std::filesystem::path made from a std::string, or turned into one with
// string(), uses the system's narrow encoding, which on Windows is the ANSI code page:
// a program folder under a user name with "Đ" or Chinese characters would not
// survive it. Every conversion between a path and a text goes through these.
// Thread: stateless. Neither throws: what does not convert becomes U+FFFD.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::updater {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The program's arguments after its name, as UTF-8: on Linux argv as it is, on Windows
// the wide command line (argv holds it in the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace corvanta::updater
