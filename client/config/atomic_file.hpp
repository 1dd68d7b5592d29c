#pragma once
// Writing a settings file so that a crash, a full disk or a failed rename never
// leaves it half written: the content goes to a uniquely named temporary file in
// the same folder ("<name>.tmp.XXXXXX"), is flushed to disk, and is renamed over
// the target; the folder is flushed afterwards. On any failure the temporary file
// is removed and the previous file stays exactly as it was.
// On Linux a target that is a symbolic link is written through the link, so the link
// stays. On Windows the rename is MoveFileEx's replace-in-place, written through;
// a target that another program holds open (a virus scanner reading it, say) is
// tried again for about half a second before the write is reported as failed.
// The folder must already exist. Thread: stateless; callable from any thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace corvanta {

// Points where tests can make a real step fail. An empty function means the real call.
struct AtomicWriteHooks {
  // Replaces the rename of the finished temporary file over the target (rename(2),
  // MoveFileExW), each try of it.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

struct AtomicWriteResult {
  bool ok = false;
  std::string error;  // what failed, in words, when !ok
  explicit operator bool() const { return ok; }
};

AtomicWriteResult write_file_atomically(const std::filesystem::path& target, std::string_view content,
                                        const AtomicWriteHooks& hooks = {});

}  // namespace corvanta
