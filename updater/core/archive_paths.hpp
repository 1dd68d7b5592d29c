#pragma once
// Rules for the names inside an update package: the single root folder that is left
// out, and which names may be written below the extraction folder at all.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::updater {

// "root/" when every name lies below one top-level folder, else "".
std::string detect_root_prefix(const std::vector<std::string>& names);

// The name with the prefix cut off when it starts with it.
std::string_view strip_root_prefix(std::string_view name, std::string_view prefix);

// The folder and file names of a relative entry path ("a/b/c.txt" -> a, b, c.txt),
// with empty and "." parts dropped. Nothing when the path would not stay inside the
// extraction folder: absolute ("/x", "\x"), with a drive ("C:x"), with a ".." part
// (either separator), or empty.
std::optional<std::vector<std::string>> contained_path_parts(std::string_view relative);

}  // namespace corvanta::updater
