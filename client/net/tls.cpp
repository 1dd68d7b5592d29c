#include "client/net/tls.hpp"

#include "client/core/log.hpp"

#include "client/net/asio.hpp"
#include "client/net/system_trust.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace corvanta::net {
namespace {

constexpr std::string_view kTlsScheme = "wss://";

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

// The name or address the certificate must carry, checked by OpenSSL during the
// handshake together with the chain.
bool require_peer_name(boost::asio::ssl::context& context, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context.native_handle());
  if (param == nullptr) return false;
  if (is_ip_literal(host)) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

}  // namespace

std::string url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The host contacted is the one after any user information.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::string(authority.substr(1));
    return std::string(authority.substr(1, close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

bool is_local_development_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::shared_ptr<boost::asio::ssl::context> make_ssl_context(std::string_view url) {
  if (url.substr(0, kTlsScheme.size()) != kTlsScheme) return nullptr;
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  const std::string host = url_host(url);
  boost::system::error_code ec;
  if (is_local_development_host(host)) {
    context->set_verify_mode(ssl::verify_none, ec);
    return context;
  }
  if (std::string error; !trust_system_authorities(context->native_handle(), error)) {
    log::print_error("loading the trusted certificate authorities", error);
  }
  context->set_verify_mode(ssl::verify_peer, ec);
  // A host the certificate check cannot name makes every certificate fail, which is
  // the safe outcome for an address we cannot read.
  if (host.empty() || !require_peer_name(*context, host)) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context->native_handle());
    if (param != nullptr) X509_VERIFY_PARAM_set1_host(param, "invalid.", 0);
  }
  return context;
}

bool verifies_peer(const boost::asio::ssl::context& context) {
  return (SSL_CTX_get_verify_mode(const_cast<boost::asio::ssl::context&>(context).native_handle()) & SSL_VERIFY_PEER) !=
         0;
}

}  // namespace corvanta::net
