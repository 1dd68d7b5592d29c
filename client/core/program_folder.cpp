#include "client/core/program_folder.hpp"

#include <system_error>

namespace corvanta {

std::filesystem::path program_folder() { return program_executable().parent_path(); }

std::filesystem::path internal_data_folder(const std::filesystem::path& program) { return program / "_internal"; }

std::filesystem::path data_folder_of(const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path internal = internal_data_folder(program);
  return std::filesystem::is_directory(internal, error) ? internal : program;
}

std::filesystem::path program_data_folder() {
  std::error_code error;
  std::filesystem::path program = program_folder();
  if (program.empty()) program = std::filesystem::current_path(error);
  return data_folder_of(program);
}

}  // namespace corvanta
