// The game connection on Windows trusts the authorities of Windows' own certificate
// store: every certificate of the system's ROOT store that OpenSSL can read is in the
// context's trust store, with no certificate file named. (Wine's ROOT store is made
// from this machine's authorities and takes no additions, so no test server's
// certificate can be placed there.)
#include "client/net/system_trust.hpp"
#include "client/net/tls.hpp"
#include "tests/support/environment.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace corvanta::net {
namespace {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

TEST(WindowsTrust, TheSystemsRootStoreIsTrusted) {
  corvanta::testing::support::unset_environment("SSL_CERT_FILE");
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  std::string error;
  ASSERT_TRUE(trust_system_authorities(context.get(), error)) << error;
  X509_STORE* trusted = SSL_CTX_get_cert_store(context.get());

  HCERTSTORE root = ::CertOpenSystemStoreW(0, L"ROOT");
  ASSERT_NE(root, nullptr);
  int readable = 0;
  int found = 0;
  for (const CERT_CONTEXT* entry = ::CertEnumCertificatesInStore(root, nullptr); entry != nullptr;
       entry = ::CertEnumCertificatesInStore(root, entry)) {
    const unsigned char* bytes = entry->pbCertEncoded;
    std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &bytes, static_cast<long>(entry->cbCertEncoded)));
    if (!certificate) continue;
    ++readable;
    X509_OBJECT* match = X509_OBJECT_new();
    if (X509_STORE_CTX* lookup = X509_STORE_CTX_new(); lookup != nullptr) {
      if (X509_STORE_CTX_init(lookup, trusted, nullptr, nullptr) == 1 &&
          X509_STORE_CTX_get_by_subject(lookup, X509_LU_X509, X509_get_subject_name(certificate.get()), match) == 1) {
        ++found;
      }
      X509_STORE_CTX_free(lookup);
    }
    X509_OBJECT_free(match);
  }
  ::CertCloseStore(root, 0);
  EXPECT_GT(readable, 0) << "the ROOT store holds authorities";
  EXPECT_EQ(found, readable);
}

// The connections' own contexts take the same authorities (a wss:// address that is
// not a local development server).
TEST(WindowsTrust, TheConnectionsContextTrustsTheSystemsStore) {
  corvanta::testing::support::unset_environment("SSL_CERT_FILE");
  const auto context = make_ssl_context("wss://play.example.org/");
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(verifies_peer(*context));
  const auto* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context->native_handle()));
  EXPECT_GT(sk_X509_OBJECT_num(objects), 0);
}

}  // namespace
}  // namespace corvanta::net
