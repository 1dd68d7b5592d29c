#include "client/config/atomic_file.hpp"

#include "client/core/utf8_path.hpp"
#include "client/core/windows_handle.hpp"
#include "client/core/windows_text.hpp"

#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace corvanta {
namespace {

namespace fs = std::filesystem;

// What a virus scanner or an indexer holding the file open looks like to a rename.
bool held_by_another_program(const std::error_code& error) {
  if (error.category() != std::system_category()) return false;
  const auto code = static_cast<DWORD>(error.value());
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

// The pauses between tries of the rename: about half a second in all, long enough for
// a scanner's look at a small file and short enough not to stall the window for long.
constexpr std::chrono::milliseconds RETRY_PAUSES[] = {std::chrono::milliseconds(5),  std::chrono::milliseconds(10),
                                                      std::chrono::milliseconds(20), std::chrono::milliseconds(40),
                                                      std::chrono::milliseconds(80), std::chrono::milliseconds(120),
                                                      std::chrono::milliseconds(200)};

std::error_code replace_in_place(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// Owns the temporary file: removes it unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path, windows::UniqueHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    handle_.reset();
    if (!kept_) ::DeleteFileW(path_.c_str());
  }
  HANDLE handle() const { return handle_.get(); }
  const fs::path& path() const { return path_; }
  bool close() { return handle_.close(); }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  windows::UniqueHandle handle_;
  bool kept_ = false;
};

std::string describe(const std::string& step, const fs::path& path, DWORD code) {
  return step + " " + path_to_utf8(path) + ": " + windows::error_text(code);
}

// A new file beside the target with a name nobody else uses.
windows::UniqueHandle create_unique(const fs::path& target, fs::path& created) {
  std::random_device random;
  static constexpr wchar_t DIGITS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring suffix(L".tmp.");
    for (int i = 0; i < 8; ++i) suffix += DIGITS[random() % (sizeof DIGITS / sizeof DIGITS[0] - 1)];
    created = target;
    created += suffix;
    windows::UniqueHandle file(
        ::CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return {};
}

}  // namespace

AtomicWriteResult write_file_atomically(const fs::path& target, std::string_view content,
                                        const AtomicWriteHooks& hooks) {
  fs::path temporary_name;
  windows::UniqueHandle handle = create_unique(target, temporary_name);
  if (!handle.valid()) return {false, describe("cannot create a temporary file beside", target, ::GetLastError())};
  TemporaryFile temporary(temporary_name, std::move(handle));

  if (!windows::write_all(temporary.handle(), content)) {
    return {false, describe("cannot write", temporary.path(), ::GetLastError())};
  }
  if (!::FlushFileBuffers(temporary.handle()))
    return {false, describe("cannot flush", temporary.path(), ::GetLastError())};
  if (!temporary.close()) return {false, describe("cannot close", temporary.path(), ::GetLastError())};

  const auto rename = [&] {
    return hooks.rename ? hooks.rename(temporary.path(), target) : replace_in_place(temporary.path(), target);
  };
  std::error_code renamed = rename();
  for (const auto pause : RETRY_PAUSES) {
    if (!renamed || !held_by_another_program(renamed)) break;
    std::this_thread::sleep_for(pause);
    renamed = rename();
  }
  if (renamed) {
    const std::string reason = renamed.category() == std::system_category()
                                   ? windows::error_text(static_cast<DWORD>(renamed.value()))
                                   : renamed.message();
    return {false, "cannot replace " + path_to_utf8(target) + ": " + reason};
  }
  temporary.keep();
  return {true, {}};
}

}  // namespace corvanta
