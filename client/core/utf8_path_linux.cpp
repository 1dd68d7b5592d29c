// On Linux a path is the bytes of its name, which the desktop writes as UTF-8: both
// directions are a plain copy, so a name that is not UTF-8 still reaches the same file.
#include "client/core/utf8_path.hpp"

namespace corvanta {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace corvanta
