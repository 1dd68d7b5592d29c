#pragma once
// The TLS rule every WebSocket connection of the client follows.
//
// "wss://" URLs get a client context that trusts the system's certificate
// authorities and checks the certificate's name against the host; a local
// development server ("localhost", "127.0.0.1", "::1") is reached without any
// certificate check so that a self-signed certificate works. "ws://" URLs get no
// context at all.
// Thread: stateless; callable from any thread. A context is used by one connection.

#include "client/net/asio.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace corvanta::net {

// The host a URL names: the text after "://" up to the first "/", "?" or "#",
// after any user information ("user@"), without the port; an IPv6 address written
// in brackets comes back without them.
std::string url_host(std::string_view url);

// True for the hosts whose certificates are not checked.
bool is_local_development_host(std::string_view host);

// Nothing for a URL that does not begin with "wss://"; else a client context as
// described above. Never throws; a context that cannot be set up comes back null
// only for non-TLS URLs, so callers treat null as "plain".
std::shared_ptr<boost::asio::ssl::context> make_ssl_context(std::string_view url);

// True when the context checks the peer's certificate.
bool verifies_peer(const boost::asio::ssl::context& context);

}  // namespace corvanta::net
