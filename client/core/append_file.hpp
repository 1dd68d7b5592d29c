#pragma once
// The log's file: opened for appending, for the user alone, and not handed to the
// programs this one starts. Internal to corvanta_core.
// Thread: stateless; the caller serialises use of the stream.

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace corvanta {

// `path` opened for appending (emptied first with `truncate`), with its size now in
// `size`; null when it cannot be opened.
std::FILE* open_private_append(const std::filesystem::path& path, bool truncate, std::uintmax_t& size);

}  // namespace corvanta
