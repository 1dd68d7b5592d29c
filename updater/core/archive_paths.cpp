#include "updater/core/archive_paths.hpp"

#include <cctype>
#include <set>

namespace corvanta::updater {

std::string detect_root_prefix(const std::vector<std::string>& names) {
  std::set<std::string> first_parts;
  for (const auto& name : names) {
    const auto slash = name.find('/');
    if (slash == std::string::npos) return "";  // a file at the top level
    first_parts.insert(name.substr(0, slash));
  }
  if (first_parts.size() != 1) return "";
  return *first_parts.begin() + "/";
}

std::string_view strip_root_prefix(std::string_view name, std::string_view prefix) {
  if (!prefix.empty() && name.starts_with(prefix)) name.remove_prefix(prefix.size());
  return name;
}

std::optional<std::vector<std::string>> contained_path_parts(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return std::nullopt;
  if (relative.size() >= 2 && relative[1] == ':' && std::isalpha(static_cast<unsigned char>(relative[0]))) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const auto end = relative.find('/', start);
    const auto part = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A backslash separates folders on Windows, so ".." between backslashes climbs too.
    std::size_t piece_start = 0;
    while (piece_start <= part.size()) {
      const auto piece_end = part.find('\\', piece_start);
      const auto piece = part.substr(
          piece_start, piece_end == std::string_view::npos ? std::string_view::npos : piece_end - piece_start);
      if (piece == "..") return std::nullopt;
      if (piece_end == std::string_view::npos) break;
      piece_start = piece_end + 1;
    }
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace corvanta::updater
