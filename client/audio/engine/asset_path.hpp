#pragma once
// Where a sound the server or the client names lies: a relative name inside the sounds
// folder, refused when it is empty, longer than 256 characters, absolute, holds ':', '?',
// '#' or a NUL, has an empty, "." or ".." part, or leads outside the folder, a link
// included (one that dangles now too, which could lead outside once its target appears).
// Thread: stateless; callable from any thread (it reads the file system).

#include <filesystem>
#include <optional>
#include <string>

namespace corvanta::audio::detail {

// The file `name` names inside `sounds_folder` (canonical), or nothing when it is refused.
std::optional<std::string> asset_path(const std::filesystem::path& sounds_folder, const std::string& name);

}  // namespace corvanta::audio::detail
