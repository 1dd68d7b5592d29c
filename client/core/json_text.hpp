#pragma once
// The JSON text forms this client writes.
//
// Packets: one line, ", " between members and elements, ": " after member names,
// members in insertion order, every non-ASCII character as \uXXXX (surrogate pairs
// beyond the BMP). Settings files: two-space indent, ": " after names, ASCII only,
// insertion order, no final newline. Invalid UTF-8 in a string is written as U+FFFD
// rather than failing the whole write.
// Thread: stateless; callable from any thread.

#include "client/core/values.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::json_text {

std::string packet(const Json& value);
std::string file(const Json& value);

// Parses JSON text into an ordered value; nothing when the text is not valid JSON
// (including invalid UTF-8). Never throws.
std::optional<Json> parse(std::string_view text);

}  // namespace corvanta::json_text
