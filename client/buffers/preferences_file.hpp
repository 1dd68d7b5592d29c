#pragma once
// preferences.json: the muted buffers kept between runs. Other keys of the file are
// read and written back unchanged. The file is replaced whole through a temporary
// file, so a failed write never leaves it broken.
// Thread: stateless; the window calls it on the user-interface thread.

#include "client/core/values.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace corvanta {

// The file's object, or an empty object when it is missing, unreadable, not valid
// JSON or not an object. Bytes that are not UTF-8 are read as Windows-1252.
Json load_preferences(const std::filesystem::path& file);

// The names of `muted_buffers` that are texts, in file order; nothing else.
std::set<std::string> muted_buffers_from(const Json& preferences);

// What a save did: whether the file was written, and where an unreadable file that was
// there is kept now. True when written.
struct PreferencesSave {
  bool written = false;
  std::optional<std::filesystem::path> kept_aside;
  explicit operator bool() const { return written; }
};

// Loads the file again, sets `muted_buffers` to the names in ascending order, makes
// the folder when missing and writes the file. A file there that cannot be read is
// kept aside first (see kept_aside.hpp) and the fact logged; when it cannot be kept,
// nothing is written.
PreferencesSave save_muted_buffers(const std::filesystem::path& file, const std::set<std::string>& muted);

}  // namespace corvanta
