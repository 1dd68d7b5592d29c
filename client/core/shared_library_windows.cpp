#include "client/core/shared_library.hpp"

#include "client/core/utf8_path.hpp"
#include "client/core/windows_text.hpp"

#include <windows.h>

namespace corvanta {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path, std::string& error) {
  // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH looks for the library's own
  // dependencies in its folder first, then where Windows keeps its own.
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  HMODULE module = ::LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    error = "cannot load " + path_to_utf8(path) + ": " + windows::last_error_text();
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(module));
}

SharedLibrary::~SharedLibrary() {
  if (!keep_) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::address_of(const char* name) const {
  const FARPROC found = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
  void* address = nullptr;
  static_assert(sizeof address == sizeof found);
  std::memcpy(&address, &found, sizeof address);
  return address;
}

}  // namespace corvanta
