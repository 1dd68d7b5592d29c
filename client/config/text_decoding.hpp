#pragma once
// How the settings files' bytes become text. The client writes plain ASCII; a file
// edited by hand may hold other bytes. UTF-8 (with or without a byte order mark) is
// read as such; a file that is not valid UTF-8 was saved in a legacy code page and is
// read as Windows-1252, where every byte has a meaning. Nothing is lost either way.
// Thread: stateless; callable from any thread.

#include <string>
#include <string_view>

namespace corvanta {

bool is_valid_utf8(std::string_view bytes);

// The file's content as UTF-8 text.
std::string decode_settings_text(std::string_view bytes);

}  // namespace corvanta
