#pragma once
// Keeping a settings file that could not be loaded, before anything is written over
// it: it stays next to the original as "{name}.bad-{UTC time}" ("-2", "-3", ... when
// that name is taken; an earlier kept file is never replaced). When an earlier kept
// file has the same bytes, that one is named again instead of making another copy,
// so a client started again and again on the same broken file keeps one copy.
// A readable file is copied (the original stays until the next write replaces it);
// one that cannot be read (a folder, no permission) is moved aside.
// Thread: stateless; callable from any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace corvanta {

struct KeptAside {
  std::optional<std::filesystem::path> path;  // where the file is kept now
  std::string error;                          // why it could not be kept, when path is empty
};

KeptAside keep_aside(const std::filesystem::path& file);

}  // namespace corvanta
