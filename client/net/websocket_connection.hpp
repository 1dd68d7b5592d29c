#pragma once
// One client WebSocket over plain TCP or TLS, driven by completion handlers on one
// io_context. The main connection and the one-shot requests share it: it opens in
// phases (name lookup, TCP, TLS, upgrade) under one time limit and says which phase
// failed and how, reads whole messages, writes one message at a time from a queue,
// and closes with the closing handshake.
// No wxWidgets here.
// Thread: every member is called on the thread that runs the io_context.

#include "client/net/asio.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::net {

// Where a ws:// or wss:// URL leads.
struct ServerAddress {
  bool tls = false;
  std::string host;         // brackets removed from an IPv6 address
  std::string port;         // decimal; the scheme's default when the URL names none
  std::string host_header;  // the Host field: name, bracketed IPv6, with a non-default port
  std::string target;       // path and query; "/" when the URL has none
};

// Nothing for a URL that is not ws:// or wss:// with a host.
std::optional<ServerAddress> parse_server_address(std::string_view url);

enum class OpenFailure {
  refused,           // nobody listens
  timed_out,         // the open limit passed
  os_error,          // name lookup, unreachable network, reset and the like
  tls,               // TLS handshake or certificate check
  upgrade_rejected,  // an HTTP status other than 101 to the upgrade
  protocol,          // anything else the server got wrong
  aborted,           // abort() was called
};

struct OpenError {
  OpenFailure kind = OpenFailure::protocol;
  std::string text;
  int http_status = 0;
};

struct StreamLimits {
  std::chrono::milliseconds close_timeout{3'000};
  // Ping after this long without anything received; end the connection when nothing
  // comes within as long again. Zero turns keep-alive off.
  std::chrono::milliseconds keep_alive{0};
  std::size_t max_message_bytes = 16u * 1024u * 1024u;
};

class WebSocketConnection {
 public:
  using OpenHandler = std::function<void(const std::optional<OpenError>&)>;
  using ReadHandler = std::function<void(boost::system::error_code, std::string)>;
  using DoneHandler = std::function<void(boost::system::error_code)>;

  virtual ~WebSocketConnection() = default;

  // Opens the connection; the handler gets nothing on success.
  virtual void async_open(std::chrono::milliseconds timeout, OpenHandler handler) = 0;
  // Reads one whole message (text or binary) as bytes.
  virtual void async_read(ReadHandler handler) = 0;
  // Queues a text message; messages go out one at a time in order. `on_error` is
  // called once for the first write that fails; the rest of the queue is dropped.
  virtual void send(std::string text, DoneHandler on_error) = 0;
  // The closing handshake; the handler runs when it is done or impossible.
  virtual void async_close(DoneHandler handler) = 0;
  virtual bool is_open() const = 0;
  // Drops the connection at once; everything in progress completes with an error.
  virtual void abort() = 0;
};

// `tls_context` must be given for a wss:// address.
std::shared_ptr<WebSocketConnection> make_websocket_connection(boost::asio::io_context& io,
                                                               const ServerAddress& address,
                                                               std::shared_ptr<boost::asio::ssl::context> tls_context,
                                                               const StreamLimits& limits);

// True for the read errors that mean the peer went away (close frame, end of
// stream, reset, no answer to the keep-alive) rather than a fault of the exchange.
bool is_peer_gone(const boost::system::error_code& ec);

}  // namespace corvanta::net
