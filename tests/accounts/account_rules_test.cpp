#include "client/accounts/account_replies.hpp"
#include "client/accounts/account_rules.hpp"
#include "client/l10n/localization.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvanta::accounts {
namespace {

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Without a loaded bundle every message is its key, so the checks show which rule spoke.
class KeysOnly : public ::testing::Test {
 protected:
  void SetUp() override { Localization::reset(); }
};

TEST_F(KeysOnly, UserNamesAreThreeToThirtyCharactersWithoutTheirSurroundingSpace) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"ab", false},
      {"abc", true},
      {repeat("a", 30), true},
      {repeat("a", 31), false},
      {"  ab  ", false},
      {" \tabc\n", true},
      {"  " + repeat("a", 30) + "  ", true},
      {"a b", true},                   // inner spaces count
      {repeat("\xc3\xa9", 3), true},   // three accented letters, six bytes
      {repeat("\xc3\xa9", 30), true},  // sixty bytes, thirty characters
      {repeat("\xc3\xa9", 31), false},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", false},  // two emoji, eight bytes
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.name + "]");
    EXPECT_EQ(username_length_ok(c.name), c.ok);
  }
}

TEST_F(KeysOnly, StrongPasswordsHaveEightCharactersALetterAndADigit) {
  struct Case {
    std::string password;
    bool strong;
  };
  const Case cases[] = {
      {"abcdefgh", false},  // letters only
      {"12345678", false},  // digits only
      {"abcdefg1", true},
      {"ABCDEFG1", true},
      {"abc1234", false},  // seven characters
      {"a1      ", true},  // other characters count toward the length
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "1234",
       false},  // accented letters are not A to Z
      {"\xc3\xa9"
       "a"
       "123456",
       true},                                 // eight characters, nine bytes
      {"a1\xc3\xa9\xc3\xa9\xc3\xa9", false},  // nine bytes but five characters
      {"\xef\xbc\xa1"
       "1234567",
       false},                                                               // a full-width A is no letter A to Z
      {"a\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7", false},  // Arabic-Indic digits are no 0 to 9
      {" abc123 ", true},  // taken as typed: the surrounding spaces count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.password + "]");
    EXPECT_EQ(password_strong(c.password), c.strong);
  }
}

TEST_F(KeysOnly, RegistrationStopsAtTheFirstBrokenRuleInOrder) {
  struct Case {
    const char* what;
    RegistrationForm form;
    std::optional<RegistrationField> field;
    const char* message;
  };
  const Case cases[] = {
      {"everything empty", {"", "", "", ""}, RegistrationField::username, "reg-error-username"},
      {"a name of spaces",
       {"   ", "secret123", "secret123", "a@b.c"},
       RegistrationField::username,
       "reg-error-username"},
      {"a name too short", {" ab ", "", "", ""}, RegistrationField::username, "auth-error-username-length"},
      {"a name too long",
       {repeat("x", 31), "secret123", "secret123", "a@b.c"},
       RegistrationField::username,
       "auth-error-username-length"},
      {"no password", {"alice", "", "x", ""}, RegistrationField::password, "reg-error-password"},
      {"a weak password",
       {"alice", "password", "password", ""},
       RegistrationField::password,
       "auth-error-password-weak"},
      {"a differing confirmation",
       {"alice", "secret123", "secret124", ""},
       RegistrationField::confirmation,
       "reg-error-match"},
      {"a confirmation differing in space only",
       {"alice", "secret123", "secret123 ", "a@b.c"},
       RegistrationField::confirmation,
       "reg-error-match"},
      {"no e-mail", {"alice", "secret123", "secret123", " \t "}, RegistrationField::email, "reg-error-email"},
      {"all good", {" alice ", "secret123", "secret123", " a@b.c "}, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto problem = check_registration(c.form);
    if (!c.field) {
      EXPECT_FALSE(problem) << problem->message;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->field, *c.field);
    EXPECT_EQ(problem->message, c.message);
  }
}

TEST_F(KeysOnly, TheResetCodeFormStopsAtTheFirstBrokenRuleInOrder) {
  struct Case {
    const char* what;
    ResetCodeForm form;
    const char* message;
  };
  const Case cases[] = {
      {"nothing typed", {"", "", ""}, "auth-username-password-required"},
      {"a code of spaces", {"  ", "secret123", "secret123"}, "auth-username-password-required"},
      {"no new password", {"123456", "", ""}, "auth-username-password-required"},
      {"a weak new password", {"123456", "abcdefgh", "abcdefgh"}, "auth-error-password-weak"},
      {"a mismatching confirmation", {"123456", "secret123", "secret12"}, "reg-error-password-match"},
      {"all good", {" 123456 ", "secret123", "secret123"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto problem = check_reset_code(c.form);
    if (!c.message) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      EXPECT_EQ(problem, std::optional<std::string>(c.message));
    }
  }
}

// The reply rules with the English texts, as the player reads them.
class English : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Localization::init("en", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales"); }
  static void TearDownTestSuite() { Localization::reset(); }
};

RequestResult record(const char* json) { return RequestResult::from_record(Json::parse(json)); }

struct ExpectedNotice {
  NoticeIcon icon;
  std::string title;
  std::string text;
};

void expect_notice(const std::optional<Notice>& notice, const std::optional<ExpectedNotice>& expected) {
  if (!expected) {
    EXPECT_FALSE(notice) << notice->text;
    return;
  }
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->icon, expected->icon);
  EXPECT_EQ(notice->title, expected->title);
  EXPECT_EQ(notice->text, expected->text);
}

const char* const kFailed = "Request failed";

TEST_F(English, RegistrationReplies) {
  struct Case {
    const char* what;
    RequestResult result;
    std::optional<ExpectedNotice> notice;
    bool registered;
  };
  const Case cases[] = {
      {"success with a text", record(R"({"type": "register_response", "status": "success", "text": "Welcome!"})"),
       ExpectedNotice{NoticeIcon::information, "Registration complete", "Welcome!"}, true},
      {"success without a text", record(R"({"type": "register_response", "status": "success"})"),
       ExpectedNotice{NoticeIcon::information, "Registration complete", "Registration complete"}, true},
      {"a taken name as a code only",
       record(R"({"type": "register_response", "status": "error", "error": "username_taken"})"),
       ExpectedNotice{NoticeIcon::warning, kFailed, "username_taken"}, false},
      {"a taken address with a text",
       record(R"({"type": "register_response", "status": "error", "error": "email_taken", "text": "In use."})"),
       ExpectedNotice{NoticeIcon::warning, kFailed, "In use."}, false},
      {"another error code", record(R"({"type": "register_response", "status": "error", "error": "banned"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "banned"}, false},
      {"an error with a text and no code", record(R"({"type": "register_response", "status": "error", "text": "No."})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "No."}, false},
      {"an error with a text that is not text",
       record(R"({"type": "register_response", "status": "error", "text": 7, "error": "bad_name"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "bad_name"}, false},
      {"an error that says nothing", record(R"({"type": "register_response", "status": "error"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, R"({"type":"register_response","status":"error"})"}, false},
      {"another status", record(R"({"type": "register_response", "status": "pending", "text": "Wait"})"), std::nullopt,
       false},
      {"no status", record(R"({"type": "register_response", "text": "Hm"})"), std::nullopt, false},
      {"a status that is not text", record(R"({"type": "register_response", "status": true})"), std::nullopt, false},
      {"a background failure", RequestResult::from_message("Could not reach the server: boom"),
       ExpectedNotice{NoticeIcon::error, kFailed, "Could not reach the server: boom"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RegistrationOutcome outcome = registration_outcome(c.result, "  alice \t");
    expect_notice(outcome.notice, c.notice);
    EXPECT_EQ(outcome.registered, c.registered);
    EXPECT_EQ(outcome.registered_username, c.registered ? "alice" : "");
  }
}

TEST_F(English, ATakenNameOrAddressNamesItsField) {
  const struct {
    const char* reply;
    std::optional<RegistrationField> field;
  } cases[] = {
      {R"({"type": "register_response", "status": "error", "error": "username_taken"})", RegistrationField::username},
      {R"({"type": "register_response", "status": "error", "error": "email_taken", "text": "In use."})",
       RegistrationField::email},
      {R"({"type": "register_response", "status": "error", "error": "banned"})", std::nullopt},
      {R"({"type": "register_response", "status": "success"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(registration_outcome(record(c.reply), "alice").refused_field, c.field);
  }
}

TEST_F(English, ResetRequestReplies) {
  struct Case {
    const char* what;
    RequestResult result;
    std::optional<ExpectedNotice> notice;
    bool open_code_form;
  };
  const char* const title = "Forgot password";
  const Case cases[] = {
      {"success with a text", record(R"({"type": "x", "status": "success", "text": "Mail sent."})"),
       ExpectedNotice{NoticeIcon::information, title, "Mail sent."}, true},
      {"success without a text, of any type", record(R"({"type": "register_response", "status": "success"})"),
       ExpectedNotice{NoticeIcon::information, title, "A reset code has been sent to your e-mail address."}, true},
      {"success without a type", record(R"({"status": "success"})"),
       ExpectedNotice{NoticeIcon::information, title, "A reset code has been sent to your e-mail address."}, true},
      {"an error with a text", record(R"({"status": "error", "error": "unknown_email", "text": "No such address."})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "No such address."}, false},
      {"an error code only", record(R"({"status": "error", "error": "unknown_email"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "unknown_email"}, false},
      {"another status", record(R"({"status": "queued"})"), std::nullopt, false},
      {"no status: shown whole", record(R"({"type": "reset_response", "text": "caf\u00e9"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "{\"type\":\"reset_response\",\"text\":\"caf\xc3\xa9\"}"}, false},
      {"a reply that is no object", record(R"([1, 2])"), ExpectedNotice{NoticeIcon::error, kFailed, "[1,2]"}, false},
      {"a client error record", record(R"({"status": "error", "text": "The server did not answer in time."})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "The server did not answer in time."}, false},
      {"a background failure", RequestResult::from_message("Could not reach the server: boom"),
       ExpectedNotice{NoticeIcon::error, kFailed, "Could not reach the server: boom"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ResetRequestOutcome outcome = reset_request_outcome(c.result);
    expect_notice(outcome.notice, c.notice);
    EXPECT_EQ(outcome.open_code_form, c.open_code_form);
  }
}

TEST_F(English, CodeSubmissionReplies) {
  struct Case {
    const char* what;
    RequestResult result;
    std::optional<ExpectedNotice> notice;
    bool open_login_form;
    std::string username;
  };
  const char* const title = "Forgot password";
  const char* const changed = "Your password has been changed. You can now log in.";
  const Case cases[] = {
      {"success with the account's name", record(R"({"status": "success", "username": "Alice", "text": "Done."})"),
       ExpectedNotice{NoticeIcon::information, title, "Done."}, true, "Alice"},
      {"success without a name", record(R"({"type": "whatever", "status": "success"})"),
       ExpectedNotice{NoticeIcon::information, title, changed}, true, ""},
      {"success with a name that is not text", record(R"({"status": "success", "username": 12})"),
       ExpectedNotice{NoticeIcon::information, title, changed}, true, ""},
      {"a wrong code", record(R"({"status": "error", "error": "invalid_code"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, "invalid_code"}, false, ""},
      {"another status", record(R"({"status": "later", "username": "Alice"})"), std::nullopt, false, ""},
      {"no status: shown whole", record(R"({"username": "Alice"})"),
       ExpectedNotice{NoticeIcon::error, kFailed, R"({"username":"Alice"})"}, false, ""},
      {"a background failure", RequestResult::from_message("Could not reach the server: boom"),
       ExpectedNotice{NoticeIcon::error, kFailed, "Could not reach the server: boom"}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CodeSubmissionOutcome outcome = code_submission_outcome(c.result);
    expect_notice(outcome.notice, c.notice);
    EXPECT_EQ(outcome.open_login_form, c.open_login_form);
    EXPECT_EQ(outcome.username, c.username);
  }
}

TEST_F(English, ExchangesBecomeRecords) {
  using net::OneShotOutcome;
  auto exchange = [](OneShotOutcome outcome, std::optional<Json> reply, std::string error) {
    net::OneShotResult result;
    result.outcome = outcome;
    result.reply = std::move(reply);
    result.error = std::move(error);
    return result;
  };
  const Json reset_reply = Json::parse(R"({"type": "anything", "status": "success"})");
  struct Case {
    const char* what;
    RequestKind kind;
    net::OneShotResult exchange;
    Json record;
  };
  const Case cases[] = {
      {"a registration reply", RequestKind::registration,
       exchange(OneShotOutcome::reply, Json::parse(R"({"type": "register_response", "status": "success"})"), ""),
       Json::parse(R"({"type": "register_response", "status": "success"})")},
      {"a registration answered by another type", RequestKind::registration,
       exchange(OneShotOutcome::reply, Json::parse(R"({"type": "login_failed", "status": "success"})"), ""),
       Json::parse(R"({"status": "error", "text": "The server sent an unexpected reply."})")},
      {"a registration answered by no object", RequestKind::registration,
       exchange(OneShotOutcome::reply, Json::parse("42"), ""),
       Json::parse(R"({"status": "error", "text": "The server sent an unexpected reply."})")},
      {"a reset reply of any type", RequestKind::reset_request, exchange(OneShotOutcome::reply, reset_reply, ""),
       reset_reply},
      {"a code reply of any type", RequestKind::code_submission, exchange(OneShotOutcome::reply, reset_reply, ""),
       reset_reply},
      {"no reply in time", RequestKind::reset_request, exchange(OneShotOutcome::reply_timed_out, {}, "late"),
       Json::parse(R"({"status": "error", "text": "The server did not answer in time."})")},
      {"a refused connection", RequestKind::registration,
       exchange(OneShotOutcome::connection_refused, {}, "Connection refused"),
       Json::parse(R"({"status": "error", "text": "The request failed: Connection refused"})")},
      {"a connection that does not open in time", RequestKind::code_submission,
       exchange(OneShotOutcome::connect_timed_out, {}, "The socket was closed due to a timeout"),
       Json::parse(R"({"status": "error", "text": "The request failed: The socket was closed due to a timeout"})")},
      {"a reply that is not JSON", RequestKind::code_submission,
       exchange(OneShotOutcome::invalid_json, {}, "the reply is not JSON"),
       Json::parse(R"({"status": "error", "text": "The request failed: the reply is not JSON"})")},
      {"a failure without words", RequestKind::reset_request, exchange(OneShotOutcome::failed, {}, ""),
       Json::parse(R"({"status": "error", "text": "The request failed: failed"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RequestResult result = result_of_exchange(c.kind, c.exchange);
    ASSERT_TRUE(result.record);
    EXPECT_EQ(*result.record, c.record);
  }
  const RequestResult failure = background_failure("no thread");
  EXPECT_FALSE(failure.record);
  EXPECT_EQ(failure.message, "Could not reach the server: no thread");
}

}  // namespace
}  // namespace corvanta::accounts
