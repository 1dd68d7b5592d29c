#include "client/accounts/account_requests.hpp"

#include "client/core/json_text.hpp"
#include "client/l10n/localization.hpp"
#include "tests/net/support/test_ws_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanta::accounts {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::accept_and_reply;
using corvanta::testing::Mailbox;
using corvanta::testing::ServerConnection;
using corvanta::testing::TestWsServer;

// Short enough to keep the suite fast; the real limits are the defaults.
const AccountTimeouts kQuick{.registration = 2s, .reset_request = 2s, .code_submission = 2s, .open = 2s};
const char* const kSuccess = R"({"type": "register_response", "status": "success"})";

// What a flow hands back, caught on the pumping (user-interface) thread.
template <class Outcome>
struct Caught {
  std::optional<Outcome> outcome;
  int calls = 0;
  std::function<void(Outcome)> callback() {
    return [this](Outcome value) {
      ++calls;
      outcome = std::move(value);
    };
  }
};

class AccountRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Localization::init("en", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales"); }
  static void TearDownTestSuite() { Localization::reset(); }

  // One dispatcher for the whole run, never destroyed: a request thread left behind
  // by a failed test still has somewhere to post. Whatever it left is drained here.
  void SetUp() override { ui.run_pending(); }

  template <class Outcome>
  bool wait_for(const Caught<Outcome>& caught) {
    return ui.run_until([&] { return caught.outcome.has_value(); }, 10s);
  }

  static unsigned short free_port() {
    TestWsServer probe({.script = nullptr});
    return probe.port();
  }

  static std::shared_ptr<QueuedUiDispatcher> shared_ui() {
    static const auto dispatcher = std::make_shared<QueuedUiDispatcher>();
    return dispatcher;
  }

  QueuedUiDispatcher& ui = *shared_ui();
};

// A server that takes the request and answers only when the test releases it.
TestWsServer::Script held_reply(std::shared_ptr<Mailbox> release, std::string reply = kSuccess) {
  return [release, reply](ServerConnection& c) {
    if (!c.accept() || !c.read()) return;
    if (release->take(10s)) c.send_text(reply);
    c.wait_for_client_close(2s);
  };
}

void expect_metadata_first(const Json& packet, const char* type) {
  ASSERT_TRUE(packet.is_object());
  std::vector<std::string> keys;
  for (const auto& item : packet.items()) keys.push_back(item.key());
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys[0], "client");
  EXPECT_EQ(keys[1], "release_platform");
  EXPECT_EQ(keys[2], "platform");
  EXPECT_EQ(keys[3], "type");
  EXPECT_EQ(packet["type"], type);
}

TEST_F(AccountRequestsTest, RegistrationSendsTheFormAndReadsTheServersAnswer) {
  auto received = std::make_shared<Mailbox>();
  TestWsServer server(
      {.script = accept_and_reply({R"({"type": "register_response", "status": "success", "text": "Welcome!"})"}, false,
                                  received)});
  AccountRequests requests(shared_ui(), kQuick);
  Caught<RegistrationOutcome> caught;
  ASSERT_FALSE(requests.register_account(server.url("127.0.0.1"),
                                         {"  alice ", " pass word1", " pass word1", " a@b.c\t"}, caught.callback()));
  ASSERT_TRUE(wait_for(caught));

  const auto sent = received->take();
  ASSERT_TRUE(sent);
  const Json packet = Json::parse(*sent);
  expect_metadata_first(packet, "register");
  EXPECT_EQ(packet["username"], "alice");
  EXPECT_EQ(packet["password"], " pass word1") << "passwords go exactly as typed";
  EXPECT_EQ(packet["email"], "a@b.c");
  EXPECT_EQ(packet["locale"], "en");
  EXPECT_FALSE(packet.contains("confirmation"));
  EXPECT_FALSE(received->take(200ms)) << "one packet only";

  EXPECT_TRUE(caught.outcome->registered);
  EXPECT_EQ(caught.outcome->registered_username, "alice");
  ASSERT_TRUE(caught.outcome->notice);
  EXPECT_EQ(caught.outcome->notice->icon, NoticeIcon::information);
  EXPECT_EQ(caught.outcome->notice->text, "Welcome!");
}

TEST_F(AccountRequestsTest, ResetPacketsCarryTheTrimmedFieldsAndTheActiveLocale) {
  auto received = std::make_shared<Mailbox>();
  TestWsServer server({.script = accept_and_reply({kSuccess}, false, received)});
  AccountRequests requests(shared_ui(), kQuick);
  ASSERT_TRUE(Localization::set_locale("es", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales"));

  Caught<ResetRequestOutcome> reset;
  ASSERT_TRUE(requests.request_password_reset(server.url("127.0.0.1"), "  bob@example.org \n", reset.callback()));
  ASSERT_TRUE(wait_for(reset));
  Caught<CodeSubmissionOutcome> code;
  ASSERT_FALSE(requests.submit_reset_code(server.url("127.0.0.1"), "bob@example.org",
                                          {" 123 456 ", "n3w pass ", "n3w pass "}, code.callback()));
  ASSERT_TRUE(wait_for(code));
  Localization::set_locale("en", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales");

  const Json reset_packet = Json::parse(received->take().value_or("null"));
  expect_metadata_first(reset_packet, "request_password_reset");
  EXPECT_EQ(reset_packet["email"], "bob@example.org");
  EXPECT_EQ(reset_packet["locale"], "es");
  const Json code_packet = Json::parse(received->take().value_or("null"));
  expect_metadata_first(code_packet, "submit_reset_code");
  EXPECT_EQ(code_packet["email"], "bob@example.org");
  EXPECT_EQ(code_packet["code"], "123 456");
  EXPECT_EQ(code_packet["new_password"], "n3w pass ");
  EXPECT_EQ(code_packet["locale"], "es");
}

TEST_F(AccountRequestsTest, EachFlowReadsItsRepliesOverTheWire) {
  struct Case {
    const char* what;
    RequestKind kind;
    std::string reply;
    NoticeIcon icon;
    std::string text;
    bool next_step;  // registered, reset-code form or login form
    std::string username;
  };
  const Case cases[] = {
      {"a taken name", RequestKind::registration,
       R"({"type": "register_response", "status": "error", "error": "username_taken"})", NoticeIcon::warning,
       "username_taken", false, ""},
      {"a registration answered by another type", RequestKind::registration,
       R"({"type": "authorize_success", "status": "success"})", NoticeIcon::error,
       "The server sent an unexpected reply.", false, ""},
      {"a reset mail sent, reply of any type", RequestKind::reset_request, R"({"type": "pong", "status": "success"})",
       NoticeIcon::information, "A reset code has been sent to your e-mail address.", true, ""},
      {"a reset reply without status", RequestKind::reset_request, R"({"type": "odd"})", NoticeIcon::error,
       R"({"type":"odd"})", false, ""},
      {"a new password set", RequestKind::code_submission, R"({"status": "success", "username": "Bob"})",
       NoticeIcon::information, "Your password has been changed. You can now log in.", true, "Bob"},
      {"a wrong code", RequestKind::code_submission,
       R"({"status": "error", "error": "invalid_code", "text": "That code is wrong."})", NoticeIcon::error,
       "That code is wrong.", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestWsServer server({.script = accept_and_reply({c.reply}, false)});
    AccountRequests requests(shared_ui(), kQuick);
    const std::string url = server.url("127.0.0.1");
    std::optional<Notice> notice;
    bool next_step = false;
    std::string username;
    bool done = false;
    if (c.kind == RequestKind::registration) {
      requests.register_account(url, {"bob", "secret123", "secret123", "b@c.d"}, [&](RegistrationOutcome o) {
        notice = o.notice;
        next_step = o.registered;
        done = true;
      });
    } else if (c.kind == RequestKind::reset_request) {
      requests.request_password_reset(url, "b@c.d", [&](ResetRequestOutcome o) {
        notice = o.notice;
        next_step = o.open_code_form;
        done = true;
      });
    } else {
      requests.submit_reset_code(url, "b@c.d", {"42", "secret123", "secret123"}, [&](CodeSubmissionOutcome o) {
        notice = o.notice;
        next_step = o.open_login_form;
        username = o.username;
        done = true;
      });
    }
    ASSERT_TRUE(ui.run_until([&] { return done; }, 10s));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->icon, c.icon);
    EXPECT_EQ(notice->text, c.text);
    EXPECT_EQ(next_step, c.next_step);
    EXPECT_EQ(username, c.username);
  }
}

// Starts one request of `kind` and reports the notice text it ends with.
struct AnyFlow {
  std::optional<std::string> text;
  void start(AccountRequests& requests, RequestKind kind, const std::string& url) {
    auto keep = [this](const std::optional<Notice>& notice) { text = notice ? notice->text : "(nothing)"; };
    switch (kind) {
      case RequestKind::registration:
        requests.register_account(url, {"carol", "secret123", "secret123", "c@d.e"},
                                  [keep](RegistrationOutcome o) { keep(o.notice); });
        break;
      case RequestKind::reset_request:
        requests.request_password_reset(url, "c@d.e", [keep](ResetRequestOutcome o) { keep(o.notice); });
        break;
      case RequestKind::code_submission:
        requests.submit_reset_code(url, "c@d.e", {"42", "secret123", "secret123"},
                                   [keep](CodeSubmissionOutcome o) { keep(o.notice); });
        break;
    }
  }
};

std::chrono::milliseconds& limit_of(AccountTimeouts& timeouts, RequestKind kind) {
  switch (kind) {
    case RequestKind::registration:
      return timeouts.registration;
    case RequestKind::reset_request:
      return timeouts.reset_request;
    case RequestKind::code_submission:
      break;
  }
  return timeouts.code_submission;
}

TEST_F(AccountRequestsTest, EachRequestWaitsForItsOwnReplyLimit) {
  const RequestKind kinds[] = {RequestKind::registration, RequestKind::reset_request, RequestKind::code_submission};
  for (const RequestKind timed : kinds) {
    SCOPED_TRACE(static_cast<int>(timed));
    auto release = std::make_shared<Mailbox>();
    TestWsServer server({.script = held_reply(release)});
    // The flow under test gets a short limit, the others one long enough to be a safety net only.
    AccountTimeouts timeouts{.registration = 10s, .reset_request = 10s, .code_submission = 10s, .open = 2s};
    limit_of(timeouts, timed) = 200ms;
    AccountRequests requests(shared_ui(), timeouts);
    AnyFlow flows[3];
    for (const RequestKind kind : kinds) flows[static_cast<int>(kind)].start(requests, kind, server.url("127.0.0.1"));

    const bool timed_out = ui.run_until([&] { return flows[static_cast<int>(timed)].text.has_value(); }, 10s);
    int answered = 0;
    for (const auto& flow : flows) answered += flow.text ? 1 : 0;
    for (int i = 0; i < 3; ++i) release->put("answer");
    ASSERT_TRUE(timed_out);
    EXPECT_EQ(*flows[static_cast<int>(timed)].text, "The server did not answer in time.");
    EXPECT_EQ(answered, 1) << "the others are still waiting for their replies";
    ASSERT_TRUE(ui.run_until([&] { return flows[0].text && flows[1].text && flows[2].text; }, 10s));
    for (const RequestKind kind : kinds) {
      if (kind != timed) {
        EXPECT_NE(*flows[static_cast<int>(kind)].text, "The server did not answer in time.");
      }
    }
  }
}

TEST_F(AccountRequestsTest, TheDefaultLimitsAreFiveFifteenAndFiveSeconds) {
  const AccountTimeouts defaults;
  EXPECT_EQ(defaults.registration, 5s);
  EXPECT_EQ(defaults.reset_request, 15s);
  EXPECT_EQ(defaults.code_submission, 5s);
}

TEST_F(AccountRequestsTest, FailedExchangesBecomeErrorBoxesWithTheFailuresText) {
  TestWsServer garbled({.script = accept_and_reply({"<html>"}, false)});
  TestWsServer closing({.script = [](ServerConnection& c) {
    if (c.accept() && c.read()) c.close();
  }});
  TestWsServer refusing({.script = [](ServerConnection& c) { c.refuse(503); }});
  struct Case {
    const char* what;
    std::string url;
  };
  const Case cases[] = {
      {"a refused connection", "ws://127.0.0.1:" + std::to_string(free_port())},
      {"a reply that is not JSON", garbled.url("127.0.0.1")},
      {"a server that closes without a reply", closing.url("127.0.0.1")},
      {"a refused upgrade", refusing.url("127.0.0.1")},
      {"no WebSocket address", "http://127.0.0.1:1/"},
  };
  const std::string prefix = "The request failed: ";
  for (const auto& c : cases) {
    for (const RequestKind kind :
         {RequestKind::registration, RequestKind::reset_request, RequestKind::code_submission}) {
      SCOPED_TRACE(std::string(c.what) + ", flow " + std::to_string(static_cast<int>(kind)));
      AccountRequests requests(shared_ui(), kQuick);
      AnyFlow flow;
      flow.start(requests, kind, c.url);
      ASSERT_TRUE(ui.run_until([&] { return flow.text.has_value(); }, 10s));
      EXPECT_EQ(flow.text->rfind(prefix, 0), 0u) << *flow.text;
      EXPECT_GT(flow.text->size(), prefix.size()) << "the failure says what went wrong";
    }
  }
}

TEST_F(AccountRequestsTest, AResultArrivingAfterItsOwnerEndedIsDropped) {
  auto release = std::make_shared<Mailbox>();
  TestWsServer server({.script = held_reply(release)});
  Caught<RegistrationOutcome> caught;
  auto requests = std::make_unique<AccountRequests>(shared_ui(), kQuick);
  requests->register_account(server.url("127.0.0.1"), {"dave", "secret123", "secret123", "d@e.f"}, caught.callback());
  requests.reset();  // the dialog ends while the request runs
  release->put("answer");
  std::size_t ran = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ran == 0 && std::chrono::steady_clock::now() < deadline) ran += ui.run_for(100ms);
  EXPECT_EQ(ran, 1u) << "the result still arrives";
  EXPECT_EQ(caught.calls, 0) << "and changes nothing";
}

TEST_F(AccountRequestsTest, InvalidInputNeverReachesTheServer) {
  TestWsServer server({.script = accept_and_reply({kSuccess}, false)});
  const std::string url = server.url("127.0.0.1");
  AccountRequests requests(shared_ui(), kQuick);
  Caught<RegistrationOutcome> registration;
  Caught<ResetRequestOutcome> reset;
  Caught<CodeSubmissionOutcome> code;

  const auto problem =
      requests.register_account(url, {"eve", "weakpassword", "weakpassword", "e@f.g"}, registration.callback());
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->field, RegistrationField::password);
  EXPECT_EQ(problem->message, "The password is too weak: use at least 8 characters, with a letter and a digit.");
  EXPECT_FALSE(requests.request_password_reset(url, " \t ", reset.callback()));
  EXPECT_EQ(requests.submit_reset_code(url, "e@f.g", {"42", "secret123", "secret321"}, code.callback()),
            std::optional<std::string>("The new password and its confirmation do not match."));

  // A valid request afterwards is the only one the server ever sees.
  ASSERT_TRUE(requests.request_password_reset(url, "e@f.g", reset.callback()));
  ASSERT_TRUE(wait_for(reset));
  ui.run_for(100ms);
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(reset.calls, 1);
  EXPECT_EQ(registration.calls, 0);
  EXPECT_EQ(code.calls, 0);
}

TEST_F(AccountRequestsTest, ACallbackThatThrowsDoesNotEscape) {
  TestWsServer server({.script = accept_and_reply({kSuccess}, false)});
  AccountRequests requests(shared_ui(), kQuick);
  bool called = false;
  requests.request_password_reset(server.url("127.0.0.1"), "f@g.h", [&](ResetRequestOutcome) {
    called = true;
    throw std::runtime_error("the dialog fell over");
  });
  ::testing::internal::CaptureStdout();
  bool finished = false;
  EXPECT_NO_THROW(finished = ui.run_until([&] { return called; }, 10s));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(finished);
  EXPECT_NE(out.find("the dialog fell over"), std::string::npos) << out;
}

TEST_F(AccountRequestsTest, PasswordsNeverAppearInAnyPrintedLineOrMessage) {
  const std::string password = "Zq7-unique-pass";
  const std::string new_password = "Xy9-other-pass";
  auto release = std::make_shared<Mailbox>();
  TestWsServer answering({.script = accept_and_reply({kSuccess}, false)});
  TestWsServer garbled({.script = accept_and_reply({"not json"}, false)});
  TestWsServer silent({.script = held_reply(release)});
  const std::string urls[] = {answering.url("127.0.0.1"), garbled.url("127.0.0.1"), silent.url("127.0.0.1"),
                              "ws://127.0.0.1:" + std::to_string(free_port()), "bogus"};

  const AccountTimeouts quick{.registration = 300ms, .reset_request = 300ms, .code_submission = 300ms, .open = 2s};
  std::vector<std::string> shown;
  int pending = 0;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    AccountRequests requests(shared_ui(), quick);
    for (const auto& url : urls) {
      pending += 2;
      requests.register_account(url, {"frank", password, password, "f@g.h"}, [&](RegistrationOutcome o) {
        --pending;
        if (o.notice) shown.push_back(o.notice->title + " " + o.notice->text);
      });
      requests.submit_reset_code(url, "f@g.h", {"42", new_password, new_password}, [&](CodeSubmissionOutcome o) {
        --pending;
        if (o.notice) shown.push_back(o.notice->title + " " + o.notice->text);
      });
      requests.submit_reset_code(url, "f@g.h", {"42", new_password, new_password},
                                 [&](CodeSubmissionOutcome) { throw std::runtime_error("callback failed"); });
    }
    ui.run_until([&] { return pending == 0; }, 10s);
    ui.run_for(200ms);
  }
  for (int i = 0; i < 10; ++i) release->put("answer");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(shown.size(), 10u);
  for (const std::string& secret : {password, new_password}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
    for (const auto& line : shown) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace corvanta::accounts
