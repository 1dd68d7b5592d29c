#pragma once
// The few file operations whose rules differ from one system to another, and the one
// place where text (an archive's UTF-8 names) becomes a path and a path becomes text.
// Everything else the updater does to files goes through std::filesystem or through
// here. system_files_linux.cpp keeps these promises with the POSIX calls;
// system_files_windows.cpp with Windows' own rules (a file another program holds for a
// moment is retried for a bounded time, a running program's file can be renamed aside
// but not removed, a reparse point counts as a link, no Unix permissions).
// Stateless; callable from any thread. Failures throw UpdateError with the reason.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::updater::system_files {

// A name from an archive (UTF-8) as a path, and a path as UTF-8 text for messages.
std::filesystem::path from_utf8(std::string_view text);
std::string to_utf8(const std::filesystem::path& path);

// Whether one part of an archive's name (between its slashes) names a file or folder
// in the folder it is appended to, and nothing else, on this system. On Windows a part
// can also name the root of the drive ("\\x"), another drive ("D:x"), a stream of a
// file ("a:b"), a device ("NUL", "con.txt") or a name Windows shortens ("x.", "x "),
// and some characters cannot be in a name at all.
bool is_plain_name(std::string_view part);

enum class EntryKind { missing, file, folder, link, other };

// What lies at path. A link at the last part is told as a link, never followed; the
// parts before it are resolved as the system resolves them.
EntryKind kind_of(const std::filesystem::path& path);

// Permission bits of the regular file at path, nothing for anything else (and always
// nothing on Windows, which keeps none).
std::optional<unsigned> permissions_of(const std::filesystem::path& path);

// Bytes a program without special rights may still write on the file system that
// holds folder (the folder must exist).
std::uint64_t available_bytes(const std::filesystem::path& folder);

// The longest name of one folder or file, and the longest whole path, in units of
// the system's own form (bytes on Linux, UTF-16 code units on Windows), on the file
// system that holds folder (which must exist).
struct NameLimits {
  std::size_t name;
  std::size_t path;
};
NameLimits name_limits(const std::filesystem::path& folder);

// Length of path in the form the system's calls take, in the units of NameLimits.
std::size_t native_length(const std::filesystem::path& path);

// A file made new: created only where no name exists yet and never through a link.
// Unless finish() succeeded, the destructor closes and removes it. One thread.
class NewFile {
 public:
  // recorded: permissions an archive recorded (they go through the umask as any new
  // file's do); exact: permissions to give as they are (those of the file this one is
  // to replace). Neither: the system's default for a new file.
  NewFile(const std::filesystem::path& path, std::optional<unsigned> recorded, std::optional<unsigned> exact);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void write(const char* data, std::size_t size);
  // Closes the file; throws when the data may not have reached the disk.
  void finish();

 private:
  std::filesystem::path path_;
  int fd_ = -1;  // on Windows a C runtime descriptor over the file's handle
};

// Moves a file, link or folder to a name that does not exist yet, on the same file
// system. Never replaces anything at `to`.
void move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates one folder whose parent exists; a folder already there is fine.
void ensure_folder(const std::filesystem::path& path);

// Removes an empty folder; false (with the reason in `why`) when it cannot.
bool remove_empty_folder(const std::filesystem::path& path, std::string& why);

// Removes a file or a link; false (with the reason in `why`) when it stays, for
// example because a running program still holds it.
bool remove_file(const std::filesystem::path& path, std::string& why);

}  // namespace corvanta::updater::system_files
