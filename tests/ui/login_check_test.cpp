#include "client/l10n/localization.hpp"
#include "client/ui/login_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta {
namespace {

using net::OneShotOutcome;
using net::OneShotResult;

class LoginCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Localization::init("en", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales"); }
  static void TearDownTestSuite() { Localization::reset(); }
};

OneShotResult reply(const char* json_text) {
  OneShotResult result;
  result.outcome = OneShotOutcome::reply;
  result.reply = Json::parse(json_text);
  return result;
}

OneShotResult failure(OneShotOutcome outcome, std::string error = "it broke") {
  OneShotResult result;
  result.outcome = outcome;
  result.error = std::move(error);
  return result;
}

TEST_F(LoginCheckTest, EveryResultGivesItsMessage) {
  struct Case {
    const char* what;
    OneShotResult result;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong password", reply(R"({"type": "login_failed", "reason": "wrong_password"})"),
       tr("auth-error-wrong-password")},
      {"unknown user", reply(R"({"type": "login_failed", "reason": "user_not_found"})"),
       tr("auth-error-user-not-found")},
      {"ambiguous name", reply(R"({"type": "login_failed", "reason": "username_ambiguous"})"),
       tr("auth-error-username-ambiguous")},
      {"rate limit", reply(R"({"type": "login_failed", "reason": "rate_limit"})"), tr("auth-error-rate-limit")},
      {"unknown reason", reply(R"({"type": "login_failed", "reason": "banned"})"), tr("login-info-failed")},
      {"no reason", reply(R"({"type": "login_failed"})"), tr("login-info-failed")},
      {"reason not a text", reply(R"({"type": "login_failed", "reason": 7})"), tr("login-info-failed")},
      {"another packet first", reply(R"({"type": "update_locale", "locale": "vi"})"), tr("login-info-failed")},
      {"an object without type", reply(R"({"reason": "wrong_password"})"), tr("login-info-failed")},
      {"not an object", reply(R"([1, 2])"), tr("login-info-failed")},
      {"no reply in time", failure(OneShotOutcome::reply_timed_out), tr("login-error-connection-timeout")},
      {"connection not opened in time", failure(OneShotOutcome::connect_timed_out),
       tr("login-error-connection-timeout")},
      {"refused", failure(OneShotOutcome::connection_refused), tr("login-error-connection-refused")},
      {"other system error", failure(OneShotOutcome::os_error), tr("login-info-failed")},
      {"certificate not trusted", failure(OneShotOutcome::tls_failed), tr("login-info-failed")},
      {"reply not JSON", failure(OneShotOutcome::invalid_json, "not JSON"),
       tr("login-error-unknown", {{"error", "error:not JSON"}})},
      {"closed at once", failure(OneShotOutcome::closed_without_reply, "closed"),
       tr("login-error-unknown", {{"error", "error:closed"}})},
      {"upgrade refused", failure(OneShotOutcome::upgrade_rejected, "HTTP 404"),
       tr("login-error-unknown", {{"error", "error:HTTP 404"}})},
      {"bad address", failure(OneShotOutcome::invalid_url, "bad URL"),
       tr("login-error-unknown", {{"error", "error:bad URL"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    login::LoginCheckResult check = login::interpret_login_check(c.result);
    EXPECT_FALSE(check.accepted);
    EXPECT_EQ(check.message, c.message);
    EXPECT_FALSE(check.message.empty());
  }
  // The messages really are translated texts, not keys.
  EXPECT_NE(tr("login-error-connection-timeout"), "login-error-connection-timeout");
}

TEST_F(LoginCheckTest, AuthorizeSuccessIsAcceptedWithItsPacket) {
  login::LoginCheckResult check =
      login::interpret_login_check(reply(R"({"type": "authorize_success", "username": "Robin", "version": "2"})"));
  EXPECT_TRUE(check.accepted);
  EXPECT_EQ(check.packet["username"], "Robin");
  EXPECT_TRUE(check.message.empty());
}

TEST_F(LoginCheckTest, AServerThatIsNotThereIsARefusedConnection) {
  // A port on loopback where nothing listens.
  login::LoginCheckResult check = login::run_login_check("ws://127.0.0.1:9", "someone", "secret");
  EXPECT_FALSE(check.accepted);
  EXPECT_EQ(check.message, tr("login-error-connection-refused"));
}

TEST(LoginRules, BuiltinServerHostDropsPortAndPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wss://play.corvanta.example:443", "wss://play.corvanta.example"},
      {"wss://play.corvanta.example", "wss://play.corvanta.example"},
      {"wss://play.corvanta.example:8443/game?x=1", "wss://play.corvanta.example"},
      {"wss://[::1]:443", "wss://[::1]"},
      {"wss://[::1]", "wss://[::1]"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(login::builtin_server_host(url), host) << url;
}

TEST(LoginRules, TheAccountToUpdateMatchesNamesExactly) {
  const Json accounts = Json::parse(R"({
    "a1": {"username": "robin"},
    "a2": {"username": "Robin"},
    "a3": {"username": "Robin"},
    "a4": {"username": "kim"},
    "a5": {"username": 5}
  })");
  struct Case {
    const char* what;
    std::optional<std::string> selected;
    std::string sent;
    std::string canonical;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"selected account matches", "a3", "Robin", "Robin", "a3"},
      {"selected one does not match: first match", "a4", "Robin", "Robin", "a2"},
      {"no selection: first match", std::nullopt, "Robin", "Robin", "a2"},
      {"server's form matches an account", std::nullopt, "ROBIN", "Robin", "a2"},
      {"name sent matches", std::nullopt, "robin", "Robin", "a1"},
      {"neither form matches: a case-folded name stays separate", std::nullopt, "ROBIN", "ROBIN", std::nullopt},
      {"no such user", "a1", "alex", "alex", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(login::account_to_update(accounts, c.selected, c.sent, c.canonical), c.expected);
  }
  EXPECT_EQ(login::account_to_update(Json(), std::nullopt, "x", "x"), std::nullopt);
}

TEST(LoginRules, CanonicalUserNameIsTheServersWhenGiven) {
  EXPECT_EQ(login::canonical_username(Json::parse(R"({"username": "Robin"})"), "robin"), "Robin");
  EXPECT_EQ(login::canonical_username(Json::parse(R"({"username": ""})"), "robin"), "robin");
  EXPECT_EQ(login::canonical_username(Json::parse(R"({"username": 3})"), "robin"), "robin");
  EXPECT_EQ(login::canonical_username(Json::parse(R"({})"), "robin"), "robin");
}

}  // namespace
}  // namespace corvanta
