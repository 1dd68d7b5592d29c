#include "client/net/system_trust.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace corvanta::net {

bool trust_system_authorities(SSL_CTX* context, std::string& error) {
  if (SSL_CTX_set_default_verify_paths(context) == 1) return true;
  char reason[256] = "no reason given";
  if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
  error = reason;
  return false;
}

}  // namespace corvanta::net
