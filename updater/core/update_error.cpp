#include "updater/core/update_error.hpp"

#include <cstring>

#include "updater/core/system_files.hpp"

namespace corvanta::updater {

void throw_system_error(std::string_view what, const std::filesystem::path& path, int err) {
  std::string text(what);
  if (!path.empty()) text += ": " + system_files::to_utf8(path);
  text += ": ";
  text += std::strerror(err);
  throw UpdateError(text);
}

}  // namespace corvanta::updater
