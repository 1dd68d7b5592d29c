#include "tests/net/support/test_ws_server.hpp"

#include "client/net/asio.hpp"

#include <atomic>
#include <list>
#include <thread>

namespace corvanta::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

using PlainServerStream = websocket::stream<beast::tcp_stream>;
using TlsServerStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

template <class Next>
void server_tls_handshake(PlainServerStream&, Next&& next) {
  next(error_code{});
}
template <class Next>
void server_tls_handshake(TlsServerStream& ws, Next&& next) {
  ws.next_layer().async_handshake(asio::ssl::stream_base::server, std::forward<Next>(next));
}

template <class Ws>
class Connection final : public ServerConnection {
 public:
  template <class... Args>
  explicit Connection(asio::io_context& io, Args&&... args) : io_(io), ws_(std::forward<Args>(args)...) {}

  Ws& stream() { return ws_; }

  bool read_upgrade_request(std::chrono::milliseconds timeout) override {
    if (have_request_) return true;
    const bool ok = run(
        [this](auto done) {
          server_tls_handshake(ws_, [this, done](error_code ec) {
            if (ec) return done(ec);
            http::async_read(ws_.next_layer(), buffer_, request_,
                             [done](error_code read_ec, std::size_t) { done(read_ec); });
          });
        },
        timeout);
    have_request_ = ok;
    return ok;
  }

  std::string request_target() const override { return std::string(request_.target()); }
  std::string request_host() const override { return std::string(request_[http::field::host]); }

  bool accept(std::chrono::milliseconds timeout) override {
    if (!read_upgrade_request(timeout)) return false;
    ws_.read_message_max(64u * 1024u * 1024u);
    return run([this](auto done) { ws_.async_accept(request_, [done](error_code ec) { done(ec); }); }, timeout);
  }

  bool refuse(int status, std::chrono::milliseconds timeout) override {
    if (!read_upgrade_request(timeout)) return false;
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    response->set(http::field::content_type, "text/plain");
    response->body() = "refused";
    response->prepare_payload();
    response->keep_alive(false);
    const bool ok = run(
        [this, response](auto done) {
          http::async_write(ws_.next_layer(), *response, [done](error_code ec, std::size_t) { done(ec); });
        },
        timeout);
    drop();
    return ok;
  }

  std::optional<std::string> read(std::chrono::milliseconds timeout) override {
    beast::flat_buffer buffer;
    const bool ok =
        run([this, &buffer](auto done) { ws_.async_read(buffer, [done](error_code ec, std::size_t) { done(ec); }); },
            timeout);
    if (!ok) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }

  bool send_text(std::string_view text, std::chrono::milliseconds timeout) override {
    return send(text, true, timeout);
  }
  bool send_binary(std::string_view bytes, std::chrono::milliseconds timeout) override {
    return send(bytes, false, timeout);
  }

  bool close(std::chrono::milliseconds timeout) override {
    return run(
        [this](auto done) { ws_.async_close(websocket::close_code::normal, [done](error_code ec) { done(ec); }); },
        timeout);
  }

  bool wait_for_client_close(std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      beast::flat_buffer buffer;
      error_code result;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      const bool ok = run(
          [this, &buffer, &result](auto done) {
            ws_.async_read(buffer, [done, &result](error_code ec, std::size_t) {
              result = ec;
              done(error_code{});
            });
          },
          left);
      if (!ok) return false;
      if (result == websocket::error::closed) return true;
      if (result) return false;
    }
  }

  bool write_raw(std::string_view bytes, std::chrono::milliseconds timeout) override {
    return run(
        [this, bytes](auto done) {
          asio::async_write(ws_.next_layer(), asio::buffer(bytes.data(), bytes.size()),
                            [done](error_code ec, std::size_t) { done(ec); });
        },
        timeout);
  }

  void drop() override {
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  bool send(std::string_view data, bool text, std::chrono::milliseconds timeout) {
    ws_.text(text);
    return run(
        [this, data](auto done) {
          ws_.async_write(asio::buffer(data.data(), data.size()), [done](error_code ec, std::size_t) { done(ec); });
        },
        timeout);
  }

  // Starts one operation and runs the loop until it completes or the time is up;
  // on time-out the socket is dropped and the operation drained.
  template <class Start>
  bool run(Start start, std::chrono::milliseconds timeout) {
    auto finished = std::make_shared<bool>(false);
    auto outcome = std::make_shared<error_code>();
    start([finished, outcome](error_code ec) {
      *finished = true;
      *outcome = ec;
    });
    io_.restart();
    const auto deadline = Clock::now() + timeout;
    while (!*finished && Clock::now() < deadline) io_.run_one_until(deadline);
    if (!*finished) {
      drop();
      io_.restart();
      while (!*finished && io_.run_one_for(std::chrono::seconds(1)) > 0) {
      }
      return false;
    }
    return !*outcome;
  }

  asio::io_context& io_;
  Ws ws_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  bool have_request_ = false;
};

}  // namespace

void Mailbox::put(std::string text) {
  {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
  }
  ready_.notify_all();
}

std::optional<std::string> Mailbox::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [this] { return !texts_.empty(); })) return std::nullopt;
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

struct TestWsServer::Impl {
  explicit Impl(Options o) : options(std::move(o)), acceptor(io) {
    if (options.tls) {
      tls_context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
      const auto& pem = *options.tls;
      tls_context->use_certificate_chain(asio::buffer(pem.certificate_pem));
      tls_context->use_private_key(asio::buffer(pem.private_key_pem), asio::ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::make_address(options.address), options.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    accept_next();
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() {
    asio::post(io, [this] {
      error_code ignored;
      acceptor.close(ignored);
    });
    thread.join();
    std::lock_guard lock(mutex);
    for (auto& worker : workers) worker.join();
  }

  // Each connection is accepted straight onto the loop of its own thread (a socket cannot
  // be moved to another loop on Windows, where it belongs to one completion port).
  void accept_next() {
    auto connection_io = std::make_shared<asio::io_context>();
    acceptor.async_accept(*connection_io, [this, connection_io](error_code ec, tcp::socket socket) {
      if (ec) return;
      ++accepted;
      std::lock_guard lock(mutex);
      workers.emplace_back(
          [this, connection_io, socket = std::move(socket)]() mutable { serve(*connection_io, std::move(socket)); });
      accept_next();
    });
  }

  // One connection, on its own thread with its own loop.
  void serve(asio::io_context& connection_io, tcp::socket socket) {
    try {
      socket.set_option(tcp::no_delay(true));
      if (tls_context) {
        Connection<TlsServerStream> connection(connection_io, std::move(socket), *tls_context);
        if (options.script) options.script(connection);
      } else {
        Connection<PlainServerStream> connection(connection_io, std::move(socket));
        if (options.script) options.script(connection);
      }
    } catch (const std::exception&) {
      // A script that fails ends its connection; the test sees the client's side.
    }
  }

  Options options;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::unique_ptr<asio::ssl::context> tls_context;
  unsigned short port = 0;
  std::atomic<int> accepted{0};
  std::thread thread;
  std::mutex mutex;
  std::list<std::thread> workers;
};

TestWsServer::TestWsServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

TestWsServer::~TestWsServer() = default;

unsigned short TestWsServer::port() const { return impl_->port; }

std::string TestWsServer::url(std::string_view host, std::string_view path) const {
  std::string url = impl_->tls_context ? "wss://" : "ws://";
  url += host;
  const unsigned short default_port = impl_->tls_context ? 443 : 80;
  if (impl_->port != default_port) url += ":" + std::to_string(impl_->port);
  url += path;
  return url;
}

int TestWsServer::accepted() const { return impl_->accepted; }

TestWsServer::Script accept_and_reply(std::vector<std::string> replies, bool close_after,
                                      std::shared_ptr<Mailbox> received) {
  return [replies = std::move(replies), close_after, received](ServerConnection& connection) {
    if (!connection.accept()) return;
    auto first = connection.read();
    if (!first) return;
    if (received) received->put(*first);
    for (const auto& reply : replies) {
      if (!connection.send_text(reply)) return;
    }
    if (close_after) {
      connection.close();
      return;
    }
    // Keep the connection until the client closes, passing on what it sends.
    for (;;) {
      auto next = connection.read(10s);
      if (!next) return;
      if (received) received->put(*next);
    }
  };
}

}  // namespace corvanta::testing
