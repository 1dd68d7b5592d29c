#include "client/core/program_folder.hpp"

#include <system_error>

namespace corvanta {

std::filesystem::path program_folder() { return program_executable().parent_path(); }

std::filesystem::path program_data_folder() {
  const std::filesystem::path folder = program_folder();
  std::error_code ignored;
  if (!folder.empty() && std::filesystem::is_directory(folder / "_internal", ignored)) return folder / "_internal";
  return folder;
}

}  // namespace corvanta
