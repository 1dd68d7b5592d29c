#pragma once
// The certificate authorities the system trusts, given to an OpenSSL context: the
// files OpenSSL's own defaults name (SSL_CERT_FILE and SSL_CERT_DIR when set) and, on
// Windows, which keeps its authorities in a store of its own rather than in files,
// every certificate of the system's "ROOT" store as well.
// Thread: stateless; callable from any thread. The context is used by one thread.

#include <string>

using SSL_CTX = struct ssl_ctx_st;

namespace corvanta::net {

// False, with the reason, when no source of authorities could be loaded; the context
// then trusts nothing, so every certificate fails (the safe outcome).
bool trust_system_authorities(SSL_CTX* context, std::string& error);

}  // namespace corvanta::net
