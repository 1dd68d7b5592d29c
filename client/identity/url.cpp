#include "client/identity/url.hpp"

namespace corvanta::identity {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters a registered host name may hold: unreserved, sub-delims, percent
// escapes and bytes of non-ASCII (internationalised) names.
bool is_host_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '%':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Inside brackets: hexadecimal groups, colons and an optional dotted IPv4 tail.
bool is_ipv6_literal(std::string_view text) {
  if (text.size() < 2) return false;
  bool has_colon = false;
  for (char c : text) {
    if (c == ':') has_colon = true;
    else if (!is_hex(c) && c != '.') return false;
  }
  return has_colon;
}

bool parse_port(std::string_view text, std::optional<unsigned>& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

bool parse_host_and_port(std::string_view hostport, ParsedUrl& url) {
  std::string_view port_text;
  bool has_port = false;
  if (!hostport.empty() && hostport.front() == '[') {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view inside = hostport.substr(1, close - 1);
    if (!is_ipv6_literal(inside)) return false;
    url.host = std::string(inside);
    url.host_is_ipv6 = true;
    const std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    const auto colon = hostport.find(':');
    const std::string_view host = hostport.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host) {
      if (!is_host_char(c)) return false;
    }
    url.host = std::string(host);
    if (colon != std::string_view::npos) {
      port_text = hostport.substr(colon + 1);
      has_port = true;
    }
  }
  // "host:" with nothing after the colon names the default port.
  if (has_port && !port_text.empty() && !parse_port(port_text, url.port)) return false;
  return true;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  ParsedUrl url;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text.front())) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme += lower(c);
  }
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  url.target = authority_end == std::string_view::npos ? std::string() : std::string(rest.substr(authority_end));
  for (char c : authority) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '\\') return std::nullopt;
  }

  std::string_view hostport = authority;
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    hostport = authority.substr(at + 1);
  }
  if (!parse_host_and_port(hostport, url)) return std::nullopt;
  return url;
}

}  // namespace corvanta::identity
