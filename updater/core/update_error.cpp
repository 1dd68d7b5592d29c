#include "updater/core/update_error.hpp"

#include "updater/core/text_paths.hpp"

#include <cstring>

namespace corvanta::updater {

void throw_system_error(std::string_view what, const std::filesystem::path& path, int err) {
  std::string text(what);
  if (!path.empty()) text += ": " + path_to_utf8(path);
  text += ": ";
  text += std::strerror(err);
  throw UpdateError(text);
}

}  // namespace corvanta::updater
