// The login rules when the keyring fails: nothing is reported as saved or removed
// that was not, and an unreadable password is never sent as an empty one.
#include "client/config/config_manager.hpp"
#include "client/l10n/localization.hpp"
#include "client/ui/login_rules.hpp"
#include "tests/config/memory_credential_store.hpp"
#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanta {
namespace {

class LoginKeyringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Localization::init("en", std::filesystem::path(CORVANTA_SOURCE_DIR) / "locales"); }
  static void TearDownTestSuite() { Localization::reset(); }

  void SetUp() override {
    config_ = std::make_unique<ConfigManager>(temp_.path() / "settings", keyring_);
    config_->add_server("S", "h", "1", "", "s");
  }
  // Runs `step` with the keyring failing or not; the text it threw, or "" when it did not.
  std::string thrown_by(const std::function<void()>& step, bool failing) {
    keyring_.failing = failing;
    ::testing::internal::CaptureStdout();
    std::string error;
    try {
      step();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    ::testing::internal::GetCapturedStdout();
    keyring_.failing = false;
    return error;
  }

  testing::TempFolder temp_;
  testing::MemoryCredentialStore keyring_;
  std::unique_ptr<ConfigManager> config_;
};

const Json accepted = Json::parse(R"({"type": "authorize_success"})");

TEST_F(LoginKeyringTest, SavingAndRemovingReportAKeyringThatFailed) {
  std::string account = *config_->add_account("s", "kim", "old");
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string error;  // for the failing keyring
  };
  const std::vector<Case> cases = {
      {"a new login", [&] { login::save_verified_login(*config_, "s", std::nullopt, "ann", "pw", false, accepted); },
       "The login works, but the password could not be saved in the keyring: the keyring is locked"},
      {"a saved login updated",
       [&] { login::save_verified_login(*config_, "s", account, "kim", "new", true, accepted); },
       "The login works, but the password could not be saved in the keyring: the keyring is locked"},
      {"removing an account", [&] { login::remove_account(*config_, "s", account); },
       "The account was removed, but its password could not be removed from the keyring: the keyring is locked"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrown_by(c.step, true), c.error) << c.name;
  }
  // With a working keyring the same steps throw nothing.
  account = *config_->add_account("s", "kim", "old");
  for (const Case& c : cases) {
    EXPECT_EQ(thrown_by(c.step, false), "") << c.name;
  }
  EXPECT_EQ(keyring_.entries.count(credential_entry_name("s", account)), 0U);
}

TEST_F(LoginKeyringTest, AnUnreadablePasswordSkipsTheAutomaticLoginAndKeepsItOn) {
  const std::string automatic = *config_->add_account("s", "kim", "kims password", "", true);
  const std::string manual = *config_->add_account("s", "ann", "anns password", "", false);
  const std::string missing = *config_->add_account("s", "bob", "", "", true);
  keyring_.entries.erase(credential_entry_name("s", missing));
  struct Case {
    const char* name;
    std::string account;
    bool failing;
    login::AutoLoginAction action;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"automatic login on", automatic, false, login::AutoLoginAction::log_in, "kims password"},
      {"automatic login off", manual, false, login::AutoLoginAction::ask, ""},
      {"no password stored", missing, false, login::AutoLoginAction::log_in, ""},
      {"the keyring fails", automatic, true, login::AutoLoginAction::password_unreadable, ""},
      {"the keyring fails, automatic login off", manual, true, login::AutoLoginAction::ask, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyring_.failing = c.failing;
    ::testing::internal::CaptureStdout();
    const login::AutoLoginDecision decision = login::decide_auto_login(*config_, "s", c.account);
    ::testing::internal::GetCapturedStdout();
    keyring_.failing = false;
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.password, c.password);
    if (c.action == login::AutoLoginAction::password_unreadable) {
      EXPECT_NE(decision.message.find("the keyring is locked"), std::string::npos) << decision.message;
    }
  }
  // Automatic login is still on, in memory and in the file.
  EXPECT_TRUE(values::flag(config_->get_server_accounts("s")[automatic], "auto_login", false));
  ConfigManager reloaded(temp_.path() / "settings", keyring_);
  EXPECT_TRUE(values::flag(reloaded.get_server_accounts("s")[automatic], "auto_login", false));
}

}  // namespace
}  // namespace corvanta
