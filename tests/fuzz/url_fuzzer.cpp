// Addresses from the server or the settings: the URL reader, the TLS host rule and
// the download check must hold their promises for any text.

#include "client/identity/identity.hpp"
#include "client/identity/url.hpp"
#include "client/net/tls.hpp"
#include "client/net/websocket_connection.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = corvanta::identity::parse_url(text)) {
    // A parsed URL always names a host, and never hides user information in it.
    if (url->host.empty() || url->host.find('@') != std::string::npos) __builtin_trap();
    if (url->port && *url->port > 65535) __builtin_trap();
  }
  if (const auto address = corvanta::net::parse_server_address(text)) {
    if (address->host.empty() || address->target.empty() || address->target.front() != '/') __builtin_trap();
  }
  (void)corvanta::net::url_host(text);
  const corvanta::Json record = {{"url", std::string(text)}, {"target", "linux"}};
  const std::string accepted = corvanta::identity::get_release_download_url(record);
  if (!accepted.empty()) {
    const auto url = corvanta::identity::parse_url(accepted);
    if (!url || url->scheme != "https" || url->userinfo) __builtin_trap();
  }
  return 0;
}
