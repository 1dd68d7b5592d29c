#include "client/net/one_shot_request.hpp"

#include "client/core/json_text.hpp"
#include "client/net/server_message.hpp"
#include "client/net/tls.hpp"
#include "client/net/websocket_connection.hpp"

#include "client/net/asio.hpp"

#include <exception>

namespace corvanta::net {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

OneShotOutcome outcome_for(OpenFailure failure) {
  switch (failure) {
    case OpenFailure::refused:
      return OneShotOutcome::connection_refused;
    case OpenFailure::timed_out:
      return OneShotOutcome::connect_timed_out;
    case OpenFailure::os_error:
      return OneShotOutcome::os_error;
    case OpenFailure::tls:
      return OneShotOutcome::tls_failed;
    case OpenFailure::upgrade_rejected:
      return OneShotOutcome::upgrade_rejected;
    case OpenFailure::protocol:
    case OpenFailure::aborted:
      return OneShotOutcome::failed;
  }
  return OneShotOutcome::failed;
}

// One exchange on its own loop. The first outcome decided is the result; the close
// that follows cannot change it.
class Exchange {
 public:
  Exchange(const OneShotLimits& limits) : limits_(limits), reply_timer_(io_), close_timer_(io_) {}

  OneShotResult run(const std::string& url, const Json& packet) {
    const auto address = parse_server_address(url);
    if (!address) return failure(OneShotOutcome::invalid_url, "the server address is not a ws:// or wss:// URL");
    StreamLimits stream_limits;
    stream_limits.close_timeout = limits_.close_timeout;
    stream_limits.max_message_bytes = limits_.max_message_bytes;
    connection_ = make_websocket_connection(io_, *address, make_ssl_context(url), stream_limits);
    if (!connection_) return failure(OneShotOutcome::failed, "no TLS context for the server address");
    text_ = json_text::packet(packet);
    connection_->async_open(limits_.open_timeout, [this](const std::optional<OpenError>& error) { on_open(error); });
    io_.run();
    connection_.reset();
    return result_ ? std::move(*result_) : failure(OneShotOutcome::failed, "the exchange ended without a result");
  }

 private:
  static OneShotResult failure(OneShotOutcome outcome, std::string text) {
    OneShotResult result;
    result.outcome = outcome;
    result.error = std::move(text);
    return result;
  }

  void decide(OneShotResult result) {
    if (!result_) result_ = std::move(result);
  }

  void on_open(const std::optional<OpenError>& error) {
    if (error) {
      OneShotResult result = failure(outcome_for(error->kind), error->text);
      result.http_status = error->http_status;
      decide(std::move(result));
      return;
    }
    connection_->send(text_, [this](error_code ec) {
      decide(failure(OneShotOutcome::failed, "sending the request: " + ec.message()));
      end();
    });
    reply_timer_.expires_after(limits_.reply_timeout);
    reply_timer_.async_wait([this](error_code ec) {
      if (ec) return;
      decide(failure(OneShotOutcome::reply_timed_out, "no reply within the time limit"));
      end();
    });
    connection_->async_read([this](error_code ec, std::string message) { on_reply(ec, message); });
  }

  void on_reply(error_code ec, const std::string& message) {
    reply_timer_.cancel();
    if (ec) {
      if (result_) return;  // the read ended because the exchange is over
      decide(is_peer_gone(ec) ? failure(OneShotOutcome::closed_without_reply, ec.message())
                              : failure(OneShotOutcome::failed, ec.message()));
      end();
      return;
    }
    ServerMessage read = read_server_message(message);
    if (read.reading == MessageReading::packet) {
      OneShotResult result;
      result.outcome = OneShotOutcome::reply;
      result.reply = std::move(*read.packet);
      decide(std::move(result));
    } else if (read.reading == MessageReading::too_deep) {
      decide(failure(OneShotOutcome::invalid_json, "the reply is nested too deeply"));
    } else {
      decide(failure(OneShotOutcome::invalid_json, "the reply is not JSON"));
    }
    end();
  }

  // The closing handshake, bounded: past the close limit the socket is dropped.
  void end() {
    if (ending_) return;
    ending_ = true;
    reply_timer_.cancel();
    close_timer_.expires_after(limits_.close_timeout);
    close_timer_.async_wait([this](error_code ec) {
      if (!ec) connection_->abort();
    });
    connection_->async_close([this](error_code) {
      close_timer_.cancel();
      connection_->abort();
    });
  }

  OneShotLimits limits_;
  asio::io_context io_;
  asio::steady_timer reply_timer_;
  asio::steady_timer close_timer_;
  std::shared_ptr<WebSocketConnection> connection_;
  std::string text_;
  std::optional<OneShotResult> result_;
  bool ending_ = false;
};

}  // namespace

OneShotResult one_shot_request(const std::string& url, const Json& packet, const OneShotLimits& limits) {
  try {
    Exchange exchange(limits);
    return exchange.run(url, packet);
  } catch (const std::exception& e) {
    OneShotResult result;
    result.error = e.what();
    return result;
  } catch (...) {
    OneShotResult result;
    result.error = "unknown error";
    return result;
  }
}

const char* describe(OneShotOutcome outcome) {
  switch (outcome) {
    case OneShotOutcome::reply:
      return "reply";
    case OneShotOutcome::invalid_url:
      return "invalid server address";
    case OneShotOutcome::connection_refused:
      return "connection refused";
    case OneShotOutcome::connect_timed_out:
      return "timed out while connecting";
    case OneShotOutcome::os_error:
      return "operating-system error";
    case OneShotOutcome::tls_failed:
      return "TLS handshake failed";
    case OneShotOutcome::upgrade_rejected:
      return "upgrade rejected";
    case OneShotOutcome::reply_timed_out:
      return "no reply in time";
    case OneShotOutcome::closed_without_reply:
      return "closed without a reply";
    case OneShotOutcome::invalid_json:
      return "reply is not JSON";
    case OneShotOutcome::failed:
      return "failed";
  }
  return "failed";
}

}  // namespace corvanta::net
