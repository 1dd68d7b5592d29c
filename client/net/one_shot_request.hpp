#pragma once
// A short WebSocket exchange: open a connection (same TLS rule as the main
// connection), send exactly one packet, wait for the first message that comes
// back, close. Used by the login check and by registration and password reset.
//
// The call blocks its thread (it runs an io_context of its own), at most for the
// open limit plus the reply limit plus a short close; it never throws.
// No wxWidgets here.
// Thread: any; each call is independent.

#include "client/core/values.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace corvanta::net {

enum class OneShotOutcome {
  reply,                 // `reply` holds the first message, parsed
  invalid_url,           // not a ws:// or wss:// URL with a host
  connection_refused,    // nobody listens there
  connect_timed_out,     // the connection could not be opened within the open limit
  os_error,              // another operating-system failure (name lookup, unreachable, reset)
  tls_failed,            // the TLS handshake failed, e.g. the certificate was not trusted
  upgrade_rejected,      // the server answered the upgrade with another HTTP status
  reply_timed_out,       // no message within the reply limit
  closed_without_reply,  // the server closed before sending anything
  invalid_json,          // the first message was not JSON
  failed,                // anything else (a protocol error, a send that failed)
};

struct OneShotResult {
  OneShotOutcome outcome = OneShotOutcome::failed;
  std::optional<Json> reply;  // only with OneShotOutcome::reply
  std::string error;          // the failure's text; empty for a reply
  int http_status = 0;        // with upgrade_rejected: the status the server gave
};

struct OneShotLimits {
  std::chrono::milliseconds open_timeout{10'000};  // TCP, TLS and upgrade together
  std::chrono::milliseconds reply_timeout{5'000};  // from the moment the packet was sent
  std::chrono::milliseconds close_timeout{1'000};  // closing handshake, after which the socket drops
  std::size_t max_message_bytes = 16u * 1024u * 1024u;
};

// Sends `packet` (written with json_text::packet) to `url` and reads the reply.
OneShotResult one_shot_request(const std::string& url, const Json& packet, const OneShotLimits& limits = {});

// A short English description of an outcome, for logs.
const char* describe(OneShotOutcome outcome);

}  // namespace corvanta::net
