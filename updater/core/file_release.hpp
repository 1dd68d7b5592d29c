#pragma once
// Whether the executable can be replaced: a running program (Linux refuses to open
// it for writing, ETXTBSY) or a locked file (Windows) cannot.
#include <filesystem>
#include <system_error>

namespace corvanta::updater {

enum class FileState { missing, free, in_use };

struct FileProbe {
  FileState state;
  std::error_code error;  // why it is in use
};

// Opens the file for appending and closes it again at once; writes nothing.
FileProbe probe_for_append(const std::filesystem::path& file);

}  // namespace corvanta::updater
