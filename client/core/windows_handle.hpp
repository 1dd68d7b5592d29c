#pragma once
// A Windows handle closed exactly once, and the calls the Windows halves of the file
// code share. Only the Windows halves of the platform code include this.

#include <windows.h>

#include <string_view>
#include <utility>

namespace corvanta::windows {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  // CreateFileW fails with INVALID_HANDLE_VALUE, most other calls with null.
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now; false (with GetLastError set) when closing failed.
  bool close() {
    if (!valid()) return true;
    return ::CloseHandle(release()) != 0;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Writes all of `bytes`; false with GetLastError set when the system refused.
inline bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace corvanta::windows
