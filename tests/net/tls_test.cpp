#include "client/net/tls.hpp"
#include "client/net/websocket_connection.hpp"

#include <gtest/gtest.h>

namespace corvanta::net {
namespace {

TEST(UrlHost, TakesTheHostWithoutPortOrBrackets) {
  const std::pair<const char*, const char*> cases[] = {
      {"wss://localhost", "localhost"},
      {"wss://localhost:8000", "localhost"},
      {"wss://localhost:8000/game?x=1", "localhost"},
      {"wss://127.0.0.1/", "127.0.0.1"},
      {"wss://[::1]", "::1"},
      {"wss://[::1]:8443/path", "::1"},
      {"wss://play.example.org:443", "play.example.org"},
      {"ws://host.example/a/b", "host.example"},
      {"wss://localhost?debug", "localhost"},
      // The host contacted is the one after the user information.
      {"wss://localhost:443@evil.example/", "evil.example"},
      {"wss://evil.example@localhost/", "localhost"},
      {"wss://[::1", "::1"},
      {"no scheme", ""},
  };
  for (const auto& [url, host] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(url_host(url), host);
  }
}

TEST(MakeSslContext, ChecksEveryHostButTheLocalDevelopmentOnes) {
  struct Case {
    const char* url;
    bool has_context;
    bool verifies;
  };
  const Case cases[] = {
      {"ws://localhost:8000", false, false},
      {"ws://play.example.org", false, false},
      {"WSS://play.example.org", false, false},  // only "wss://" asks for TLS
      {"wss://localhost", true, false},
      {"wss://localhost:8000/game", true, false},
      {"wss://127.0.0.1", true, false},
      {"wss://127.0.0.1:8443/x", true, false},
      {"wss://[::1]", true, false},
      {"wss://[::1]:8443/x", true, false},
      {"wss://127.0.0.2:8443", true, true},
      {"wss://LOCALHOST:8443", true, true},
      {"wss://localhost.example.org", true, true},
      {"wss://play.example.org:443", true, true},
      {"wss://[::2]:443", true, true},
      {"wss://localhost:443@evil.example/", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto context = make_ssl_context(c.url);
    ASSERT_EQ(context != nullptr, c.has_context);
    if (context) {
      EXPECT_EQ(verifies_peer(*context), c.verifies);
    }
  }
}

TEST(ServerAddress, SplitsWebSocketUrls) {
  struct Case {
    const char* url;
    bool valid;
    bool tls;
    const char* host;
    const char* port;
    const char* host_header;
    const char* target;
  };
  const Case cases[] = {
      {"ws://localhost:8000", true, false, "localhost", "8000", "localhost:8000", "/"},
      {"ws://localhost", true, false, "localhost", "80", "localhost", "/"},
      {"wss://play.example.org:443/game?x=1#top", true, true, "play.example.org", "443", "play.example.org",
       "/game?x=1"},
      {"wss://[::1]:8443", true, true, "::1", "8443", "[::1]:8443", "/"},
      {"wss://[::1]", true, true, "::1", "443", "[::1]", "/"},
      {"ws://host.example?q", true, false, "host.example", "80", "host.example", "/?q"},
      {"https://host.example", false, false, "", "", "", ""},
      {"ws://", false, false, "", "", "", ""},
      {"ws://host:99999", false, false, "", "", "", ""},
      {"localhost:8000", false, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto address = parse_server_address(c.url);
    ASSERT_EQ(address.has_value(), c.valid);
    if (!address) continue;
    EXPECT_EQ(address->tls, c.tls);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->host_header, c.host_header);
    EXPECT_EQ(address->target, c.target);
  }
}

}  // namespace
}  // namespace corvanta::net
