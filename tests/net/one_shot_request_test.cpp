#include "client/net/one_shot_request.hpp"

#include "client/core/json_text.hpp"
#include "client/net/packets.hpp"
#include "tests/net/support/test_ws_server.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace corvanta::net {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::accept_and_reply;
using corvanta::testing::Mailbox;
using corvanta::testing::ServerConnection;
using corvanta::testing::TestWsServer;
using Clock = std::chrono::steady_clock;

const OneShotLimits kQuick{.open_timeout = 2s, .reply_timeout = 400ms, .close_timeout = 500ms};

TEST(OneShotRequest, SendsOnePacketAndReturnsTheFirstReply) {
  auto received = std::make_shared<Mailbox>();
  TestWsServer server(
      {.script = accept_and_reply({R"({"type": "authorize_success", "username": "Alice"})", R"({"type": "speak"})"},
                                  false, received)});
  const Json packet = packets::authorize("alice", "pw", "1.0.4.14");
  const OneShotResult result = one_shot_request(server.url("127.0.0.1", "/"), packet, kQuick);
  ASSERT_EQ(result.outcome, OneShotOutcome::reply) << result.error;
  EXPECT_EQ(*result.reply, (Json{{"type", "authorize_success"}, {"username", "Alice"}}));
  EXPECT_EQ(received->take(), json_text::packet(packet));
  EXPECT_FALSE(received->take(300ms)) << "exactly one packet is sent";
}

TEST(OneShotRequest, SaysWhichFailureHappened) {
  unsigned short free_port = 0;
  {
    TestWsServer probe({.script = nullptr});
    free_port = probe.port();
  }
  auto release = std::make_shared<Mailbox>();
  TestWsServer silent({.script = [release](ServerConnection& c) {
    if (c.accept() && c.read()) release->take(5s);
  }});
  TestWsServer closing({.script = [](ServerConnection& c) {
    if (c.accept() && c.read()) c.close();
  }});
  TestWsServer dropping({.script = [](ServerConnection& c) {
    if (c.accept() && c.read()) c.drop();
  }});
  TestWsServer garbled({.script = accept_and_reply({"<html>"}, false)});
  TestWsServer refusing({.script = [](ServerConnection& c) { c.refuse(503); }});
  TestWsServer stalled({.script = [release](ServerConnection& c) {
    c.read_upgrade_request();
    release->take(5s);
  }});
  TestWsServer untrusted({.address = "127.0.0.2",
                          .tls = corvanta::testing::make_self_signed_certificate({"localhost"}, {"127.0.0.1"}),
                          .script = accept_and_reply({"{}"}, true)});
  TestWsServer local_tls({.tls = corvanta::testing::make_self_signed_certificate({"localhost"}, {"127.0.0.1"}),
                          .script = accept_and_reply({R"({"type": "register_response", "status": "success"})"}, true)});

  struct Case {
    const char* what;
    std::string url;
    OneShotOutcome outcome;
  };
  const Case cases[] = {
      {"a reply over TLS from a local server", local_tls.url("localhost", "/"), OneShotOutcome::reply},
      {"nobody listens", "ws://127.0.0.1:" + std::to_string(free_port), OneShotOutcome::connection_refused},
      {"no reply in time", silent.url("127.0.0.1"), OneShotOutcome::reply_timed_out},
      {"closed without a reply", closing.url("127.0.0.1"), OneShotOutcome::closed_without_reply},
      {"socket dropped without a reply", dropping.url("127.0.0.1"), OneShotOutcome::closed_without_reply},
      {"reply not JSON", garbled.url("127.0.0.1"), OneShotOutcome::invalid_json},
      {"upgrade refused", refusing.url("127.0.0.1"), OneShotOutcome::upgrade_rejected},
      {"upgrade never answered", stalled.url("127.0.0.1"), OneShotOutcome::connect_timed_out},
      {"certificate not trusted", untrusted.url("127.0.0.2"), OneShotOutcome::tls_failed},
      {"not a WebSocket URL", "https://127.0.0.1/", OneShotOutcome::invalid_url},
      {"no host", "ws:///x", OneShotOutcome::invalid_url},
  };
  OneShotLimits limits = kQuick;
  limits.open_timeout = 400ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    const OneShotResult result = one_shot_request(c.url, packets::ping(), limits);
    EXPECT_EQ(result.outcome, c.outcome) << describe(result.outcome) << ": " << result.error;
    EXPECT_LT(Clock::now() - start, 4s) << "bounded by the open, reply and close limits";
    EXPECT_EQ(result.reply.has_value(), c.outcome == OneShotOutcome::reply);
    if (c.outcome == OneShotOutcome::upgrade_rejected) {
      EXPECT_EQ(result.http_status, 503);
    }
    if (c.outcome != OneShotOutcome::reply) {
      EXPECT_FALSE(result.error.empty());
    }
  }
  release->put("go");
  release->put("go");
}

TEST(OneShotRequest, RunsOnAShortLivedThreadOfItsOwn) {
  TestWsServer server({.script = accept_and_reply({R"({"type": "register_response", "status": "error"})"}, false)});
  const std::string url = server.url("127.0.0.1", "/");
  auto first = std::async(std::launch::async, [url] {
    return one_shot_request(url, packets::register_account("bob", "pw", "b@x.org", "en"), kQuick);
  });
  auto second = std::async(std::launch::async, [url] {
    return one_shot_request(url, packets::request_password_reset("b@x.org", "en"), kQuick);
  });
  for (auto* future : {&first, &second}) {
    const OneShotResult result = future->get();
    ASSERT_EQ(result.outcome, OneShotOutcome::reply) << result.error;
    EXPECT_EQ(values::string_or(*result.reply, "status"), "error");
  }
}

}  // namespace
}  // namespace corvanta::net
