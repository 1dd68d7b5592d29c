#include "client/net/websocket_connection.hpp"

#include "client/identity/identity.hpp"
#include "client/identity/url.hpp"

#include "client/net/asio.hpp"

#include <deque>

namespace corvanta::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

bool is_tls_error(const error_code& ec) {
  return ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category();
}

bool is_os_error(const error_code& ec) {
  return ec.category() == boost::system::system_category() || ec.category() == asio::error::get_netdb_category() ||
         ec.category() == asio::error::get_addrinfo_category();
}

// Everything the two stream kinds do differently.
void set_server_name(PlainStream&, const std::string&) {}
void set_server_name(TlsStream& ws, const std::string& host) {
  // Name indication is for host names only; an address is never sent there.
  if (is_ip_literal(host)) return;
  SSL_ctrl(ws.next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
           const_cast<char*>(host.c_str()));
}

template <class Next>
void tls_handshake(PlainStream&, Next&& next) {
  next(error_code{});
}
template <class Next>
void tls_handshake(TlsStream& ws, Next&& next) {
  ws.next_layer().async_handshake(asio::ssl::stream_base::client, std::forward<Next>(next));
}

template <class Ws>
class Connection final : public WebSocketConnection, public std::enable_shared_from_this<Connection<Ws>> {
 public:
  template <class... StreamArgs>
  Connection(asio::io_context& io, ServerAddress address, std::shared_ptr<asio::ssl::context> tls_context,
             StreamLimits limits, StreamArgs&&... stream_args)
      : tls_context_(std::move(tls_context)),
        address_(std::move(address)),
        limits_(limits),
        resolver_(io),
        open_timer_(io),
        ws_(std::forward<StreamArgs>(stream_args)...) {}

  void async_open(std::chrono::milliseconds timeout, OpenHandler handler) override {
    open_handler_ = std::move(handler);
    auto self = this->shared_from_this();
    open_timer_.expires_after(timeout);
    open_timer_.async_wait([self](error_code ec) {
      if (ec || !self->open_handler_) return;
      self->timed_out_ = true;
      self->drop_socket();
    });
    resolver_.async_resolve(address_.host, address_.port,
                            [self](error_code ec, const tcp::resolver::results_type& results) {
                              if (ec) return self->fail_open(ec);
                              self->connect(results);
                            });
  }

  void async_read(ReadHandler handler) override {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self, handler = std::move(handler)](error_code ec, std::size_t) {
      std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      handler(ec, std::move(message));
    });
  }

  void send(std::string text, DoneHandler on_error) override {
    if (write_failed_) return;
    if (!write_error_handler_) write_error_handler_ = std::move(on_error);
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) write_next();
  }

  void async_close(DoneHandler handler) override {
    auto self = this->shared_from_this();
    if (!ws_.is_open() || closing_) {
      asio::post(ws_.get_executor(), [handler = std::move(handler)] { handler(error_code{}); });
      return;
    }
    closing_ = true;
    ws_.async_close(websocket::close_code::normal,
                    [self, handler = std::move(handler)](error_code ec) { handler(ec); });
  }

  bool is_open() const override { return ws_.is_open(); }

  void abort() override {
    aborted_ = true;
    write_error_handler_ = nullptr;
    drop_socket();
  }

 private:
  void drop_socket() {
    resolver_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void connect(const tcp::resolver::results_type& results) {
    auto self = this->shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(results, [self](error_code ec, const tcp::endpoint&) {
      if (ec) return self->fail_open(ec);
      // Packets are small and each one matters at once (a key press, a menu choice):
      // no waiting to fill segments.
      error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
      set_server_name(self->ws_, self->address_.host);
      tls_handshake(self->ws_, [self](error_code tls_ec) {
        if (tls_ec) return self->fail_open(tls_ec);
        self->upgrade();
      });
    });
  }

  void upgrade() {
    auto self = this->shared_from_this();
    ws_.read_message_max(limits_.max_message_bytes);
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set(beast::http::field::user_agent, std::string("Corvanta/") + std::string(identity::VERSION));
    }));
    ws_.async_handshake(response_, address_.host_header, address_.target, [self](error_code ec) {
      if (ec) return self->fail_open(ec);
      self->opened();
    });
  }

  void opened() {
    if (aborted_ || timed_out_) return fail_open(asio::error::operation_aborted);
    open_timer_.cancel();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = limits_.close_timeout;
    if (limits_.keep_alive.count() > 0) {
      timeouts.idle_timeout = limits_.keep_alive * 2;
      timeouts.keep_alive_pings = true;
    } else {
      timeouts.idle_timeout = websocket::stream_base::none();
      timeouts.keep_alive_pings = false;
    }
    ws_.set_option(timeouts);
    finish_open(std::nullopt);
  }

  void fail_open(const error_code& ec) {
    OpenError error;
    error.text = ec.message();
    if (aborted_) {
      error.kind = OpenFailure::aborted;
    } else if (timed_out_) {
      error.kind = OpenFailure::timed_out;
      error.text = "timed out during the opening handshake";
    } else if (ec == asio::error::connection_refused) {
      error.kind = OpenFailure::refused;
    } else if (ec == websocket::error::upgrade_declined) {
      error.kind = OpenFailure::upgrade_rejected;
      error.http_status = static_cast<int>(response_.result_int());
      error.text = "server rejected WebSocket connection: HTTP " + std::to_string(error.http_status);
    } else if (is_tls_error(ec)) {
      error.kind = OpenFailure::tls;
    } else if (is_os_error(ec)) {
      error.kind = OpenFailure::os_error;
    } else {
      error.kind = OpenFailure::protocol;
    }
    drop_socket();
    finish_open(error);
  }

  void finish_open(const std::optional<OpenError>& error) {
    open_timer_.cancel();
    if (!open_handler_) return;
    auto handler = std::move(open_handler_);
    open_handler_ = nullptr;
    handler(error);
  }

  void write_next() {
    auto self = this->shared_from_this();
    ws_.text(true);
    ws_.async_write(asio::buffer(outbox_.front()), [self](error_code ec, std::size_t) {
      if (ec) {
        self->write_failed_ = true;
        self->outbox_.clear();
        if (self->write_error_handler_) self->write_error_handler_(ec);
        return;
      }
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->write_next();
    });
  }

  std::shared_ptr<asio::ssl::context> tls_context_;  // outlives the stream that uses it
  ServerAddress address_;
  StreamLimits limits_;
  tcp::resolver resolver_;
  asio::steady_timer open_timer_;
  Ws ws_;
  beast::flat_buffer buffer_;
  websocket::response_type response_;
  OpenHandler open_handler_;
  DoneHandler write_error_handler_;
  std::deque<std::string> outbox_;
  bool timed_out_ = false;
  bool aborted_ = false;
  bool closing_ = false;
  bool write_failed_ = false;
};

}  // namespace

std::optional<ServerAddress> parse_server_address(std::string_view url) {
  const auto parsed = identity::parse_url(url);
  if (!parsed || (parsed->scheme != "ws" && parsed->scheme != "wss")) return std::nullopt;
  ServerAddress address;
  address.tls = parsed->scheme == "wss";
  const unsigned default_port = address.tls ? 443 : 80;
  const unsigned port = parsed->port.value_or(default_port);
  address.host = parsed->host;
  address.port = std::to_string(port);
  address.host_header = parsed->host_is_ipv6 ? "[" + parsed->host + "]" : parsed->host;
  if (port != default_port) address.host_header += ":" + address.port;
  // The fragment never goes to the server.
  std::string target = parsed->target.substr(0, parsed->target.find('#'));
  if (target.empty() || target.front() != '/') target.insert(0, "/");
  address.target = target;
  return address;
}

std::shared_ptr<WebSocketConnection> make_websocket_connection(asio::io_context& io, const ServerAddress& address,
                                                               std::shared_ptr<asio::ssl::context> tls_context,
                                                               const StreamLimits& limits) {
  if (address.tls) {
    if (!tls_context) return nullptr;
    auto& context = *tls_context;
    return std::make_shared<Connection<TlsStream>>(io, address, std::move(tls_context), limits, io, context);
  }
  return std::make_shared<Connection<PlainStream>>(io, address, nullptr, limits, io);
}

bool is_peer_gone(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::connection_aborted || ec == asio::error::broken_pipe ||
         ec == asio::ssl::error::stream_truncated || ec == beast::error::timeout;
}

}  // namespace corvanta::net
