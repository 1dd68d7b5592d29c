#pragma once
// A strict reader for absolute URLs of the form scheme://authority/path.
//
// It splits the scheme, the user information (anything before an '@' in the
// authority, even when empty), the host (a bracketed IPv6 address is returned
// without its brackets) and the port. It refuses what a careful reader must not
// guess about: a missing "//", an empty or malformed host, an unclosed bracket,
// a port that is not a decimal number up to 65535, and control characters, spaces
// or backslashes in the authority.
// Thread: stateless; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::identity {

struct ParsedUrl {
  std::string scheme;                   // lower-cased
  std::optional<std::string> userinfo;  // present when the authority holds an '@'
  std::string host;                     // without brackets; never empty
  bool host_is_ipv6 = false;            // the host was written in brackets
  std::optional<unsigned> port;         // present when the URL names one
  std::string target;                   // path, query and fragment; "" when none
};

std::optional<ParsedUrl> parse_url(std::string_view url);

}  // namespace corvanta::identity
