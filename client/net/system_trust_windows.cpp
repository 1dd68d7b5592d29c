#include "client/net/system_trust.hpp"

#include "client/core/windows_text.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace corvanta::net {
namespace {

// Adds every certificate of the system's ROOT store that OpenSSL can read; the count added.
int add_root_store(X509_STORE* trusted, std::string& error) {
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    error = "cannot open the system's ROOT certificate store: " + windows::last_error_text();
    return 0;
  }
  int added = 0;
  for (const CERT_CONTEXT* certificate = ::CertEnumCertificatesInStore(store, nullptr); certificate != nullptr;
       certificate = ::CertEnumCertificatesInStore(store, certificate)) {
    const unsigned char* bytes = certificate->pbCertEncoded;
    X509* parsed = d2i_X509(nullptr, &bytes, static_cast<long>(certificate->cbCertEncoded));
    if (parsed == nullptr) continue;  // a form OpenSSL does not read: not trusted by us
    // A certificate already there (from SSL_CERT_FILE, say) is not an error.
    if (X509_STORE_add_cert(trusted, parsed) == 1) ++added;
    X509_free(parsed);
  }
  ERR_clear_error();
  ::CertCloseStore(store, 0);
  return added;
}

}  // namespace

bool trust_system_authorities(SSL_CTX* context, std::string& error) {
  // OpenSSL's defaults on Windows name folders of the machine that built it, which
  // do not exist here; what counts from them is SSL_CERT_FILE and SSL_CERT_DIR.
  const bool from_files = SSL_CTX_set_default_verify_paths(context) == 1;
  ERR_clear_error();
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  const bool from_store = trusted != nullptr && add_root_store(trusted, error) > 0;
  if (from_files || from_store) {
    error.clear();
    return true;
  }
  if (error.empty()) error = "the system's ROOT certificate store holds no certificate OpenSSL can read";
  return false;
}

}  // namespace corvanta::net
