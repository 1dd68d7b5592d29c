#pragma once
// A real WebSocket server on a loopback address for tests, plain or TLS.
//
// Each accepted connection runs the test's script on a thread of its own; the
// script drives the server side step by step (read the upgrade request, accept or
// refuse it, read, send, close, write raw bytes, drop the socket). Every blocking
// step has a time limit, so a misbehaving client fails a test instead of hanging it.
// Thread: construct and destroy on the test thread; scripts run on their own threads.

#include "tests/net/support/test_certificate.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::testing {

using namespace std::chrono_literals;

class ServerConnection {
 public:
  virtual ~ServerConnection() = default;

  // TLS handshake (for a TLS server) and the HTTP upgrade request.
  virtual bool read_upgrade_request(std::chrono::milliseconds timeout = 5s) = 0;
  // The request's target and Host field, once read.
  virtual std::string request_target() const = 0;
  virtual std::string request_host() const = 0;
  // Completes the upgrade (reads the request first when not yet done).
  virtual bool accept(std::chrono::milliseconds timeout = 5s) = 0;
  // Answers the upgrade with another HTTP status and ends the connection.
  virtual bool refuse(int status, std::chrono::milliseconds timeout = 5s) = 0;

  // The next whole message; nothing on timeout, close or error.
  virtual std::optional<std::string> read(std::chrono::milliseconds timeout = 5s) = 0;
  virtual bool send_text(std::string_view text, std::chrono::milliseconds timeout = 5s) = 0;
  virtual bool send_binary(std::string_view bytes, std::chrono::milliseconds timeout = 5s) = 0;
  // The closing handshake from the server's side.
  virtual bool close(std::chrono::milliseconds timeout = 5s) = 0;
  // Waits until the client closes (answering its close); true when it did.
  virtual bool wait_for_client_close(std::chrono::milliseconds timeout = 5s) = 0;
  // Bytes written below the WebSocket framing, e.g. half a frame.
  virtual bool write_raw(std::string_view bytes, std::chrono::milliseconds timeout = 5s) = 0;
  // Ends the TCP connection at once.
  virtual void drop() = 0;
};

class TestWsServer {
 public:
  using Script = std::function<void(ServerConnection&)>;

  struct Options {
    std::string address = "127.0.0.1";  // a loopback address to listen on
    unsigned short port = 0;            // 0: any free port
    std::optional<Certificate> tls{};   // serve wss:// with this certificate
    Script script{};                    // run for every accepted connection
  };

  explicit TestWsServer(Options options);
  ~TestWsServer();
  TestWsServer(const TestWsServer&) = delete;
  TestWsServer& operator=(const TestWsServer&) = delete;

  unsigned short port() const;
  // "ws://" or "wss://", the host as written, ":port", then the path.
  std::string url(std::string_view host, std::string_view path = "") const;
  // Connections accepted so far.
  int accepted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Texts handed from a script thread to the test thread.
class Mailbox {
 public:
  void put(std::string text);
  // The oldest text not yet taken; nothing when none comes within `timeout`.
  std::optional<std::string> take(std::chrono::milliseconds timeout = 5s);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> texts_;
};

// A script for the usual server: accept, put every message the client sends into
// `received` (when given) and answer the first one with each of `replies`; then
// close when `close_after` is set, else wait for the client to close.
TestWsServer::Script accept_and_reply(std::vector<std::string> replies, bool close_after,
                                      std::shared_ptr<Mailbox> received = nullptr);

}  // namespace corvanta::testing
