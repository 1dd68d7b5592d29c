#pragma once
// The system's half of removing the old updater copies (updater_copies_linux.cpp,
// updater_copies_windows.cpp): which copies nothing may still use, and their removal.
// Only updater_copies.cpp includes this.
// Thread: stateless; callable from any thread. Touches the disk.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::updates::copies {

struct Removal {
  enum class Outcome { removed, kept, failed };
  Outcome outcome = Outcome::kept;
  std::string why;  // for `failed`: the system's reason
};

// For each candidate (a file of the copies' name form in the temporary folder), in
// order: removed, kept (it may still be in use, or is no copy of ours), or a removal
// that failed.
std::vector<Removal> remove_unused(const std::vector<std::filesystem::path>& candidates);

// The pid of the client that made the copy, from its name; 0 when it does not fit.
long pid_in_name(std::string_view name);

}  // namespace corvanta::updates::copies
