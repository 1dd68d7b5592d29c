#pragma once
// Whole files read and written with the system's own calls, so that every failure
// comes back with the system's reason, and a new file never lands on a name that is
// taken or is followed through a link. Paths are used as they are (no narrow
// conversion), so any name the system accepts works.
// Thread: stateless; callable from any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanta {

// The whole content. Throws std::runtime_error "cannot open {path}: {reason}" or
// "cannot read {path}: {reason}".
std::string read_whole_file(const std::filesystem::path& path);

struct NewFileOutcome {
  enum class Kind { written, name_taken, failed };
  Kind kind = Kind::failed;
  std::string error;  // for `failed`: "cannot create|write {path}: {reason}"
};

// Creates `path` as a new file, readable by the user alone, holding `bytes`, flushed to
// the disk. Nothing is left under the name when it fails; a name that exists (a link
// included) is never touched.
NewFileOutcome write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` to `to` when nothing has that name; never replaces.
NewFileOutcome move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvanta
