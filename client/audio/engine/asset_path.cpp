#include "client/audio/engine/asset_path.hpp"

#include "client/core/utf8_path.hpp"
#include "client/core/values.hpp"

#include <algorithm>
#include <system_error>

namespace corvanta::audio::detail {
namespace {

constexpr std::size_t MAX_NAME_LENGTH = 256;

// True when `inside` lies strictly below `folder`, compared part by part.
bool strictly_inside(const std::filesystem::path& folder, const std::filesystem::path& inside) {
  auto f = folder.begin();
  auto i = inside.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (i == inside.end() || *f != *i) return false;
  }
  return i != inside.end() && !i->empty();
}

// Characters of UTF-8 text: every byte that does not continue a character.
std::size_t character_count(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::optional<std::string> asset_path(const std::filesystem::path& sounds_folder, const std::string& name) {
  std::string text = values::trim(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.empty() || character_count(text) > MAX_NAME_LENGTH || text.front() == '/') return std::nullopt;
  if (text.find_first_of(std::string(":?#\0", 4)) != std::string::npos) return std::nullopt;
  std::filesystem::path joined = sounds_folder;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    joined /= part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(joined, ec);
  if (ec || !strictly_inside(sounds_folder, resolved)) return std::nullopt;
  // What weakly_canonical could not resolve it kept as written; a link left there (one
  // that dangles now) could still lead outside once its target appears.
  std::filesystem::path prefix = sounds_folder;
  auto part = resolved.begin();
  for (auto f = sounds_folder.begin(); f != sounds_folder.end(); ++f) ++part;
  for (; part != resolved.end(); ++part) {
    prefix /= *part;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, ec))) return std::nullopt;
  }
  return path_to_utf8(resolved);
}

}  // namespace corvanta::audio::detail
