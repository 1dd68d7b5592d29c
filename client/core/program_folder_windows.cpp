#include "client/core/program_folder.hpp"

#include <windows.h>

#include <string>

namespace corvanta {

std::filesystem::path program_executable() {
  // The buffer grows until the whole name fits (a long path may exceed MAX_PATH).
  std::wstring name(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
  return {};
}

}  // namespace corvanta
