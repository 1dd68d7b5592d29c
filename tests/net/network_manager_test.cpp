#include "client/net/network_manager.hpp"

#include "client/core/json_text.hpp"
#include "client/core/utf8_path.hpp"
#include "client/identity/identity.hpp"
#include "client/net/packets.hpp"
#include "tests/net/support/recording_handler.hpp"
#include "tests/net/support/test_ws_server.hpp"
#include "tests/support/environment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace corvanta::net {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::accept_and_reply;
using corvanta::testing::Certificate;
using corvanta::testing::Mailbox;
using corvanta::testing::RecordingHandler;
using corvanta::testing::ServerConnection;
using corvanta::testing::TestWsServer;
using Clock = std::chrono::steady_clock;
using Events = std::vector<std::string>;

const Certificate& local_certificate() {
  static const Certificate certificate =
      corvanta::testing::make_self_signed_certificate({"localhost"}, {"127.0.0.1", "::1"});
  return certificate;
}

std::string speak(const std::string& text) { return json_text::packet(Json{{"type", "speak"}, {"text", text}}); }

// Standard output of a stretch of the test; given back even when an assertion
// leaves the stretch early.
class CapturedStdout {
 public:
  CapturedStdout() { ::testing::internal::CaptureStdout(); }
  ~CapturedStdout() {
    if (!taken_) std::fputs(take().c_str(), stderr);
  }
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

class NetworkManagerTest : public ::testing::Test {
 protected:
  explicit NetworkManagerTest(ConnectionSettings settings = {})
      : manager_(std::make_unique<NetworkManager>(handler_, ui_, settings)) {}

  bool connect(const std::string& url) { return manager_->connect(url, "alice", "s3cret", "1.0.4.14"); }

  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return ui_.run_until(done, timeout);
  }
  bool pump_until_event(const std::string& event) {
    return pump_until([&] { return handler_.saw(event); });
  }
  // Waits for the connection thread to end, pumping what it posts.
  bool pump_until_idle(std::chrono::milliseconds timeout = 10s) {
    return pump_until([&] { return !manager_->is_connecting(); }, timeout);
  }
  void pump_for(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) ui_.run_for(20ms);
  }

  QueuedUiDispatcher ui_;
  RecordingHandler handler_;
  std::unique_ptr<NetworkManager> manager_;
};

TEST_F(NetworkManagerTest, SendsAuthorizeFirstThenDeliversPacketsAndSends) {
  auto received = std::make_shared<Mailbox>();
  auto request = std::make_shared<Mailbox>();
  TestWsServer server({.script = [received, request](ServerConnection& c) {
    if (!c.read_upgrade_request()) return;
    request->put(c.request_target() + " " + c.request_host());
    accept_and_reply({speak("hello")}, false, received)(c);
  }});
  EXPECT_FALSE(manager_->send_packet(packets::ping())) << "nothing is open yet";
  ASSERT_TRUE(connect(server.url("127.0.0.1", "/game?room=1")));
  EXPECT_TRUE(manager_->is_connecting());

  const auto first = received->take();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, json_text::packet(packets::authorize("alice", "s3cret", "1.0.4.14")));
  const std::string metadata = json_text::packet(identity::client_auth_metadata());
  EXPECT_EQ(first->substr(0, metadata.size() - 1), metadata.substr(0, metadata.size() - 1))
      << "the client metadata opens the packet";
  EXPECT_EQ(first->substr(0, 23), R"({"client": "corvanta", )");
  EXPECT_EQ(request->take(), "/game?room=1 127.0.0.1:" + std::to_string(server.port()));

  ASSERT_TRUE(pump_until_event("speak:hello"));
  EXPECT_TRUE(manager_->connected());
  ASSERT_TRUE(manager_->send_packet(packets::chat("local", "hi")));
  EXPECT_EQ(received->take(), R"({"type": "chat", "convo": "local", "message": "hi"})");

  manager_->disconnect();
  EXPECT_FALSE(manager_->connected());
  EXPECT_FALSE(manager_->send_packet(packets::ping()));
  ASSERT_TRUE(pump_until_idle());
  pump_for(200ms);
  EXPECT_EQ(handler_.events, Events{"speak:hello"}) << "a stop request never reports a lost connection";
}

// The client let go of a connection whose packet was already on its way to the window
// (posted, not yet run): it is dropped with the connection, so a login answer of the
// old connection never reads as the login of the one the client opens next.
TEST(NetworkManagerStop, WhatAConnectionPostedBeforeItsStopIsDropped) {
  class HeldUi final : public UiDispatcher {
   public:
    void post(std::function<void()> task) override {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    std::size_t queued() {
      std::lock_guard lock(mutex_);
      return tasks_.size();
    }
    void run_all() {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mutex_);
        now.swap(tasks_);
      }
      for (auto& task : now) task();
    }

   private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
  };
  const auto wait_for = [](const std::function<bool()>& done) {
    const auto until = Clock::now() + 10s;
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return done();
  };
  HeldUi ui;
  RecordingHandler handler;
  NetworkManager manager(handler, ui, {});
  TestWsServer server({.script = accept_and_reply({speak("the old connection's answer")}, false)});
  ASSERT_TRUE(manager.connect(server.url("127.0.0.1", "/"), "alice", "s3cret", "1.0.4.14"));
  ASSERT_TRUE(wait_for([&] { return ui.queued() >= 1; })) << "the packet was not posted";
  manager.disconnect();
  ASSERT_TRUE(wait_for([&] { return !manager.is_connecting(); }));
  ui.run_all();
  EXPECT_EQ(handler.events, Events{}) << "neither the packet nor a loss reaches the handler";
}

TEST_F(NetworkManagerTest, KeepsTheOrderOfManyPacketsBothWays) {
  constexpr int kCount = 500;
  std::vector<std::string> replies;
  for (int i = 0; i < kCount; ++i) replies.push_back(speak(std::to_string(i)));
  auto received = std::make_shared<Mailbox>();
  TestWsServer server({.script = accept_and_reply(replies, false, received)});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(received->take());  // authorize
  ASSERT_TRUE(pump_until_event("speak:0"));
  // Sends queued back to back go out whole and in order, one write at a time.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(manager_->send_packet(packets::chat("local", std::to_string(i))));
  for (int i = 0; i < kCount; ++i) {
    const auto text = received->take();
    ASSERT_TRUE(text) << "packet " << i;
    ASSERT_EQ(*text, json_text::packet(packets::chat("local", std::to_string(i))));
  }
  ASSERT_TRUE(pump_until([&] { return handler_.events.size() == static_cast<std::size_t>(kCount); }));
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(handler_.events[static_cast<std::size_t>(i)], "speak:" + std::to_string(i));
  manager_->disconnect();
  ASSERT_TRUE(pump_until_idle());
}

TEST_F(NetworkManagerTest, ReachesLocalTlsServersWithoutCheckingTheirCertificate) {
  const std::pair<const char*, const char*> cases[] = {
      // bind address, host as written in the URL
      {"127.0.0.1", "localhost"},
      {"127.0.0.1", "127.0.0.1"},
      {"::1", "[::1]"},
  };
  for (const auto& [bind, host] : cases) {
    for (const char* path : {"", "/", "/play/table?x=1"}) {
      SCOPED_TRACE(std::string(host) + path);
      auto received = std::make_shared<Mailbox>();
      TestWsServer server(
          {.address = bind, .tls = local_certificate(), .script = accept_and_reply({speak("tls")}, true, received)});
      handler_.events.clear();
      ASSERT_TRUE(connect(server.url(host, path)));
      ASSERT_TRUE(pump_until_event("lost"));
      EXPECT_EQ(handler_.events, (Events{"speak:tls", "lost"}));
      const auto first = received->take();
      ASSERT_TRUE(first);
      EXPECT_EQ(*first, json_text::packet(packets::authorize("alice", "s3cret", "1.0.4.14")));
      ASSERT_TRUE(pump_until_idle());
    }
  }
}

TEST_F(NetworkManagerTest, ReachesLocalTlsServersOnTheDefaultPort) {
  // Port 443 on loopback, when this machine lets the test have it.
  for (const auto& [bind, host] : {std::pair{"127.0.0.1", "localhost"}, std::pair{"::1", "[::1]"}}) {
    std::unique_ptr<TestWsServer> server;
    try {
      server = std::make_unique<TestWsServer>(TestWsServer::Options{
          .address = bind, .port = 443, .tls = local_certificate(), .script = accept_and_reply({speak("443")}, true)});
    } catch (const std::exception& e) {
      GTEST_SKIP() << "port 443 is not available here: " << e.what();
    }
    SCOPED_TRACE(host);
    handler_.events.clear();
    ASSERT_EQ(server->url(host, "/x"), std::string("wss://") + host + "/x");
    ASSERT_TRUE(connect(server->url(host, "/x")));
    ASSERT_TRUE(pump_until_event("lost"));
    EXPECT_EQ(handler_.events, (Events{"speak:443", "lost"}));
    ASSERT_TRUE(pump_until_idle());
  }
}

TEST_F(NetworkManagerTest, RefusesTheSameCertificateOnAnotherLoopbackAddress) {
  auto received = std::make_shared<Mailbox>();
  TestWsServer server(
      {.address = "127.0.0.2", .tls = local_certificate(), .script = accept_and_reply({speak("no")}, true, received)});
  CapturedStdout captured;
  ASSERT_TRUE(connect(server.url("127.0.0.2", "/")));
  ASSERT_TRUE(pump_until_event("lost"));
  ASSERT_TRUE(pump_until_idle());
  const std::string out = captured.take();
  EXPECT_EQ(handler_.events, Events{"lost"});
  EXPECT_EQ(out.rfind("Connection attempt failed: ", 0), 0u) << out;
  EXPECT_NE(out.find("certificate verify failed"), std::string::npos) << out;
  EXPECT_FALSE(received->take(200ms)) << "nothing was sent to a peer that failed the check";
}

// Trusting the test certificate through the standard OpenSSL variable shows that the
// check is the system's store plus the host name, not a blanket refusal.
class TrustedCertificate {
 public:
  explicit TrustedCertificate(const Certificate& certificate) {
    path_ = std::filesystem::temp_directory_path() / ("corvanta-trusted-" + std::to_string(::getpid()) + ".pem");
    std::ofstream(path_, std::ios::binary) << certificate.certificate_pem;
    testing::support::set_environment("SSL_CERT_FILE", path_to_utf8(path_));
  }
  ~TrustedCertificate() {
    testing::support::unset_environment("SSL_CERT_FILE");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

TEST_F(NetworkManagerTest, ChecksTheHostNameOfATrustedCertificate) {
  struct Case {
    const char* what;
    std::vector<std::string> ip_names;
    Events expected;
  };
  const Case cases[] = {
      {"the certificate names the address", {"127.0.0.2"}, {"speak:trusted", "lost"}},
      {"the certificate names other addresses", {"127.0.0.1", "::1"}, {"lost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Certificate certificate = corvanta::testing::make_self_signed_certificate({"localhost"}, c.ip_names);
    TrustedCertificate trusted(certificate);
    TestWsServer server(
        {.address = "127.0.0.2", .tls = certificate, .script = accept_and_reply({speak("trusted")}, true)});
    handler_.events.clear();
    CapturedStdout captured;
    ASSERT_TRUE(connect(server.url("127.0.0.2", "/")));
    ASSERT_TRUE(pump_until_event("lost"));
    ASSERT_TRUE(pump_until_idle());
    captured.take();
    EXPECT_EQ(handler_.events, c.expected);
    EXPECT_EQ(server.accepted(), 1) << "the client reached the server, whichever way the check went";
  }
}

TEST_F(NetworkManagerTest, SkipsBadMessagesAndDispatchesTheNextPacket) {
  const std::vector<std::string> replies = {
      "not json",
      "{\"type\": \"speak\", \"text\": \"cut",
      "[1, 2, 3]",
      "\"speak\"",
      "{\"type\": 7, \"text\": \"wrong type\"}",
      "{\"type\": null}",
      "{\"type\": \"nothing_we_know\"}",
      "{\"text\": \"no type\"}",
      speak("after"),
  };
  TestWsServer server({.script = accept_and_reply(replies, true)});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_event("lost"));
  EXPECT_EQ(handler_.events, (Events{"speak:after", "lost"}));
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A message nested far deeper than any packet (yet far under the size cap) is refused
// and logged, whatever its type; the connection stays and the next packet arrives.
TEST_F(NetworkManagerTest, RefusesDeeplyNestedMessagesAndDispatchesTheNextPacket) {
  const std::size_t levels = 300000;
  const std::vector<std::string> replies = {
      std::string(levels, '[') + std::string(levels, ']'),
      "{\"type\": \"speak\", \"text\": \"deep\", \"x\": " + repeated("{\"a\": ", levels) + "1" +
          std::string(levels + 1, '}'),
      speak("after"),
  };
  ::testing::internal::CaptureStderr();
  TestWsServer server({.script = accept_and_reply(replies, true)});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_event("lost"));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(handler_.events, (Events{"speak:after", "lost"}));
  std::size_t refusals = 0;
  for (std::size_t at = written.find("nested deeper than 128"); at != std::string::npos;
       at = written.find("nested deeper than 128", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 2U) << written;
}

TEST_F(NetworkManagerTest, SurvivesInvalidUtf8BinaryFramesAndCutFrames) {
  struct Case {
    const char* what;
    std::function<void(ServerConnection&)> misbehave;
    Events expected;
  };
  const Case cases[] = {
      {"invalid UTF-8 in a text frame ends the connection",
       [](ServerConnection& c) { c.write_raw(std::string("\x81\x04\xC3\x28\xFF\xFE", 6)); },
       {"speak:before", "lost"}},
      {"invalid UTF-8 in a binary message is skipped",
       [](ServerConnection& c) {
         c.send_binary("\xC3\x28\xFF");
         c.send_text(speak("after"));
         c.close();
       },
       {"speak:before", "speak:after", "lost"}},
      {"a JSON packet in a binary message is read",
       [](ServerConnection& c) {
         c.send_binary(speak("binary"));
         c.close();
       },
       {"speak:before", "speak:binary", "lost"}},
      {"the server drops the socket in the middle of a frame",
       [](ServerConnection& c) {
         c.write_raw(std::string("\x81\x64", 2) + "0123456789");
         c.drop();
       },
       {"speak:before", "lost"}},
      {"a frame the protocol forbids",
       [](ServerConnection& c) { c.write_raw(std::string("\x8F\x00", 2)); },
       {"speak:before", "lost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestWsServer server({.script = [&c](ServerConnection& connection) {
      if (!connection.accept() || !connection.read()) return;
      connection.send_text(speak("before"));
      c.misbehave(connection);
      connection.wait_for_client_close(3s);
    }});
    handler_.events.clear();
    CapturedStdout captured;
    ASSERT_TRUE(connect(server.url("127.0.0.1")));
    ASSERT_TRUE(pump_until_event("lost"));
    ASSERT_TRUE(pump_until_idle());
    captured.take();
    EXPECT_EQ(handler_.events, c.expected);
  }
}

TEST_F(NetworkManagerTest, AnOversizedMessageEndsTheConnection) {
  // One byte over the 16 MiB limit, after a large message that fits.
  const std::string big_text(1024 * 1024, 'x');
  const std::size_t limit = ConnectionSettings{}.max_message_bytes;
  ASSERT_EQ(limit, 16u * 1024u * 1024u);
  TestWsServer server({.script = [&](ServerConnection& c) {
    if (!c.accept() || !c.read()) return;
    c.send_text(speak(big_text));
    c.send_text(std::string(limit + 1, ' '));
    c.send_text(speak("never"));
    c.wait_for_client_close(3s);
  }});
  CapturedStdout captured;
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_event("lost"));
  ASSERT_TRUE(pump_until_idle());
  captured.take();
  EXPECT_EQ(handler_.events, (Events{"speak:" + big_text, "lost"}));
}

TEST_F(NetworkManagerTest, LoginFailedIsHandledBeforeTheLostConnection) {
  TestWsServer server({.script = accept_and_reply({R"({"type": "login_failed", "reason": "wrong_password"})"}, true)});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_event("lost"));
  EXPECT_EQ(handler_.events, (Events{"login_failed", "lost"}));
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(manager_->connected());
  EXPECT_FALSE(manager_->send_packet(packets::ping())) << "nothing is sent after the close";
}

TEST_F(NetworkManagerTest, ConnectIsRefusedWhileAnAttemptLives) {
  TestWsServer server({.script = accept_and_reply({speak("one")}, false)});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  EXPECT_FALSE(connect(server.url("127.0.0.1"))) << "while connecting";
  ASSERT_TRUE(pump_until_event("speak:one"));
  EXPECT_FALSE(connect(server.url("127.0.0.1"))) << "while connected";
  manager_->disconnect();
  ASSERT_TRUE(pump_until_idle());
  EXPECT_TRUE(connect(server.url("127.0.0.1"))) << "once the thread has ended";
  ASSERT_TRUE(pump_until([&] { return handler_.events.size() == 2; }));
  EXPECT_EQ(handler_.events, (Events{"speak:one", "speak:one"}));
  EXPECT_EQ(server.accepted(), 2);
  manager_->disconnect();
  ASSERT_TRUE(pump_until_idle());
}

TEST_F(NetworkManagerTest, DisconnectNeverReportsALostConnection) {
  // A short closing handshake limit, so the server that never answers costs little.
  manager_ = std::make_unique<NetworkManager>(handler_, ui_, ConnectionSettings{.close_timeout = 500ms});
  struct Case {
    const char* what;
    // The server's script; it may wait on `release`, which the test fills at the end.
    std::function<TestWsServer::Script(std::shared_ptr<Mailbox> release)> script;
  };
  const Case cases[] = {
      {"the server answers the close", [](auto) { return accept_and_reply({speak("open")}, false); }},
      {"the server closes a moment later on its own",
       [](auto) {
         return [](ServerConnection& c) {
           if (!c.accept() || !c.read()) return;
           c.send_text(speak("open"));
           std::this_thread::sleep_for(300ms);
           c.close(2s);
         };
       }},
      {"the server never reads again",
       [](std::shared_ptr<Mailbox> release) {
         return [release](ServerConnection& c) {
           if (!c.accept() || !c.read()) return;
           c.send_text(speak("open"));
           release->take(10s);
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto release = std::make_shared<Mailbox>();
    TestWsServer server({.script = c.script(release)});
    handler_.events.clear();
    ASSERT_TRUE(connect(server.url("127.0.0.1")));
    ASSERT_TRUE(pump_until_event("speak:open"));
    const auto asked = Clock::now();
    manager_->disconnect();
    ASSERT_TRUE(pump_until_idle());
    EXPECT_LT(Clock::now() - asked, 5s) << "the closing handshake has a limit";
    pump_for(300ms);
    EXPECT_EQ(handler_.events, Events{"speak:open"});
    release->put("go");
  }
}

TEST_F(NetworkManagerTest, DisconnectWhileOpeningEndsTheAttemptQuietly) {
  auto release = std::make_shared<Mailbox>();
  TestWsServer server({.script = [release](ServerConnection& c) {
    c.read_upgrade_request();
    release->take(5s);  // never answers the upgrade while the client waits
  }});
  CapturedStdout captured;
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until([&] { return server.accepted() == 1; }));
  EXPECT_FALSE(manager_->send_packet(packets::ping())) << "not open yet";
  manager_->disconnect();
  ASSERT_TRUE(pump_until_idle(5s));
  release->put("go");
  pump_for(200ms);
  EXPECT_EQ(captured.take(), "");
  EXPECT_TRUE(handler_.events.empty());
}

TEST_F(NetworkManagerTest, OpeningFailuresPrintOneLineAndReportTheLoss) {
  // A port nobody listens on: take one and let it go.
  unsigned short free_port = 0;
  {
    TestWsServer probe({.script = nullptr});
    free_port = probe.port();
  }
  TestWsServer refusing({.script = [](ServerConnection& c) { c.refuse(403); }});
  TestWsServer not_http({.script = [](ServerConnection& c) {
    c.write_raw("SSH-2.0-nothing like http\r\n\r\n");
    std::this_thread::sleep_for(200ms);
    c.drop();
  }});
  struct Case {
    std::string url;
    std::string printed_start;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:" + std::to_string(free_port) + "/", "Connection attempt failed: Connection refused\n"},
      {refusing.url("127.0.0.1", "/"), "Server rejected connection: server rejected WebSocket connection: HTTP 403\n"},
      {not_http.url("127.0.0.1", "/"), "Error in opening the connection: "},
      {"http://127.0.0.1:1/", "Error in opening the connection: the server address is not a ws:// or wss:// URL\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    handler_.events.clear();
    CapturedStdout captured;
    ASSERT_TRUE(connect(c.url));
    ASSERT_TRUE(pump_until_event("lost"));
    ASSERT_TRUE(pump_until_idle());
    const std::string out = captured.take();
    EXPECT_EQ(out.substr(0, c.printed_start.size()), c.printed_start);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(handler_.events, Events{"lost"});
  }
}

TEST_F(NetworkManagerTest, PacketsForAGoneWindowAreDropped) {
  auto received = std::make_shared<Mailbox>();
  TestWsServer server({.script = accept_and_reply({speak("one"), speak("two")}, true, received)});
  handler_.shown = false;
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_idle());
  pump_for(100ms);
  // The login reached the server, which answered it with both packets: they arrived
  // and were dropped, not never sent.
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_TRUE(received->take());
  EXPECT_TRUE(handler_.events.empty());
}

TEST_F(NetworkManagerTest, DestructionWithPostedWorkTouchesNothing) {
  // Many packets, then the manager goes before the queue is pumped.
  std::vector<std::string> replies;
  for (int i = 0; i < 200; ++i) replies.push_back(speak(std::to_string(i)));
  auto done = std::make_shared<Mailbox>();
  TestWsServer server({.script = [replies, done](ServerConnection& c) {
    accept_and_reply(replies, false)(c);
    done->put("closed");
  }});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  // Wait (without pumping) until the first packets are queued.
  const auto start = Clock::now();
  while (ui_.run_for(0ms) == 0 && Clock::now() - start < 10s) {
    std::this_thread::sleep_for(5ms);
  }
  const auto before = Clock::now();
  manager_.reset();
  EXPECT_LT(Clock::now() - before, 3s) << "destruction does not wait for the server";
  const std::size_t seen = handler_.events.size();
  pump_for(300ms);
  EXPECT_EQ(handler_.events.size(), seen) << "nothing posted reaches the handler afterwards";
  EXPECT_FALSE(handler_.saw("lost"));
  EXPECT_TRUE(done->take(5s)) << "the server saw the connection end";
}

// A server that sends faster than the window handles is held back by TCP: while the
// window handles nothing, the connection stops reading once its queue is full, so the
// server's sends wait instead of the client's memory growing; once the window goes on,
// every packet arrives, in order.
TEST(NetworkManagerFlood, AServerFasterThanTheWindowWaitsAndNothingIsLost) {
  ConnectionSettings settings;
  settings.inbound_packets = 16;
  settings.inbound_bytes = 1u << 20;
  // 64 MiB in all: far more than the socket buffers hold between the two ends.
  constexpr int kCount = 4000;
  const std::string padding(16 * 1024, 'x');
  auto written = std::make_shared<std::atomic<int>>(0);
  TestWsServer server({.script = [written, &padding](ServerConnection& c) {
    if (!c.accept() || !c.read()) return;
    for (int i = 0; i < kCount; ++i) {
      const Json packet{{"type", "speak"}, {"text", std::to_string(i)}, {"padding", padding}};
      if (!c.send_text(json_text::packet(packet), 60s)) return;
      ++*written;
    }
    c.wait_for_client_close(30s);
  }});
  QueuedUiDispatcher ui;
  RecordingHandler handler;
  NetworkManager manager(handler, ui, settings);
  ASSERT_TRUE(manager.connect(server.url("127.0.0.1"), "alice", "s3cret", "1.0.4.14"));
  // The window is busy: nothing is handled. The server writes until it is held back.
  int last = -1;
  for (int quiet = 0; quiet < 10 && *written < kCount; std::this_thread::sleep_for(50ms)) {
    quiet = *written == last ? quiet + 1 : 0;
    last = *written;
  }
  EXPECT_LT(written->load(), kCount / 2) << "the client read the server's sends into its memory";
  ASSERT_TRUE(ui.run_until([&] { return handler.events.size() >= static_cast<std::size_t>(kCount); }, 60s))
      << handler.events.size() << " of " << kCount;
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(handler.events[static_cast<std::size_t>(i)], "speak:" + std::to_string(i));
  manager.disconnect();
  ASSERT_TRUE(ui.run_until([&] { return !manager.is_connecting(); }, 10s));
}

class KeepAliveTest : public NetworkManagerTest {
 protected:
  KeepAliveTest() : NetworkManagerTest(ConnectionSettings{.keep_alive = 200ms}) {}
};

TEST_F(KeepAliveTest, AnUnansweredPingEndsTheConnection) {
  auto release = std::make_shared<Mailbox>();
  TestWsServer server({.script = [release](ServerConnection& c) {
    if (!c.accept() || !c.read()) return;
    c.send_text(speak("quiet from now on"));
    release->take(10s);  // reads nothing, so pings go unanswered
  }});
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_event("lost"));
  release->put("go");
  EXPECT_EQ(handler_.events, (Events{"speak:quiet from now on", "lost"}));
}

TEST_F(KeepAliveTest, AnsweredPingsKeepASilentConnectionOpen) {
  TestWsServer server({.script = accept_and_reply({speak("hi")}, false)});  // reads, so answers pings
  ASSERT_TRUE(connect(server.url("127.0.0.1")));
  ASSERT_TRUE(pump_until_event("speak:hi"));
  pump_for(1500ms);
  EXPECT_TRUE(manager_->connected());
  EXPECT_EQ(handler_.events, Events{"speak:hi"});
  manager_->disconnect();
  ASSERT_TRUE(pump_until_idle());
}

}  // namespace
}  // namespace corvanta::net
