// On Linux a path is the bytes of its name, which the desktop writes as UTF-8: both
// directions are a plain copy.
#include "updater/core/text_paths.hpp"

namespace corvanta::updater {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::vector<std::string> program_arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace corvanta::updater
