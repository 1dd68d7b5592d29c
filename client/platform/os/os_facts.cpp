#include "client/platform/os/os_facts.hpp"

#include <fstream>
#include <sstream>

namespace corvanta::platform {
namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The value part of a KEY=value line, with shell-style quoting undone.
// Nothing when a quote is left open.
std::optional<std::string> unquote(std::string_view raw) {
  std::string_view value = trim_ascii(raw);
  if (value.empty()) return std::string();
  const char quote = value.front();
  if (quote != '"' && quote != '\'') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == quote) return out;
    if (quote == '"' && c == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '"' || next == '\\' || next == '$' || next == '`') {
        out += next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return std::nullopt;
}

}  // namespace

OsReleaseEntries parse_os_release(std::string_view text) {
  OsReleaseEntries entries;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_ascii(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view key = line.substr(0, equals);
    bool valid_key = true;
    for (char c : key) valid_key = valid_key && is_key_char(c);
    if (!valid_key) continue;
    if (auto value = unquote(line.substr(equals + 1))) entries[std::string(key)] = std::move(*value);
    if (end == text.size()) break;
  }
  return entries;
}

std::optional<OsReleaseEntries> read_os_release(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) continue;
    return parse_os_release(content.str());
  }
  return std::nullopt;
}

std::string windows_release_name(const WindowsVersion& version) {
  switch (version.major) {
    case 10:
      return "10";
    case 6:
      switch (version.minor) {
        case 0:
          return "Vista";
        case 1:
          return "7";
        case 2:
          return "8";
        case 3:
          return "8.1";
        default:
          break;
      }
      break;
    case 5:
      if (version.minor == 0) return "2000";
      if (version.minor >= 1) return "XP";
      break;
    default:
      break;
  }
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

}  // namespace corvanta::platform
