#pragma once
// Paths and UTF-8 text. Every text inside the program is UTF-8, but a
// std::filesystem::path made from a std::string, or turned into one with string(),
// uses the system's narrow encoding, which on Windows is the ANSI code page: a user
// name with "Đ" or Chinese characters does not survive it. Every conversion between a
// path and a text goes through these two functions.
// Thread: stateless; callable from any thread. Neither throws: bytes that are not
// UTF-8 (or, on Windows, a name that is not valid UTF-16) become U+FFFD.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanta {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace corvanta
