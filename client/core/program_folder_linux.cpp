#include "client/core/program_folder.hpp"

#include <system_error>

namespace corvanta {

std::filesystem::path program_executable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable;
}

}  // namespace corvanta
