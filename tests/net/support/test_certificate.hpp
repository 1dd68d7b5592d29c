#pragma once
// Self-signed certificates made at test time, for TLS servers on loopback.
// Thread: stateless; callable from any thread.

#include <string>
#include <vector>

namespace corvanta::testing {

struct Certificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

// A P-256 key and a certificate for CN=localhost that names the given DNS names
// and IP addresses as subject alternative names. It is its own issuer and may act
// as a trust anchor (CA:TRUE), so a test can also choose to trust it.
Certificate make_self_signed_certificate(const std::vector<std::string>& dns_names,
                                         const std::vector<std::string>& ip_addresses);

}  // namespace corvanta::testing
