// Saving a verified login, against a settings folder of its own and the session's
// real keyring: the user name goes to identities.json, the password only to the
// keyring.
#include "client/config/config_manager.hpp"
#include "client/platform/credentials/secret_service_store.hpp"
#include "client/ui/login_rules.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvanta {
namespace {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoginSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("corvanta-login-save-" + std::to_string(getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  SecretServiceCredentialStore keyring_{"corvanta-login-save-test-" + std::to_string(getpid())};
};

TEST_F(LoginSaveTest, AFirstRunGainsTheBuiltinServersOnceAndSelectsNoAccount) {
  ConfigManager config(folder_, keyring_);
  login::ensure_builtin_servers(config, true, "Official", "wss://play.example:443");
  ASSERT_NE(config.get_server_by_id("official_server"), nullptr);
  EXPECT_EQ(config.get_server_url("official_server"), "wss://play.example:443");
  EXPECT_EQ(config.get_server_url("local_dev_server"), "ws://localhost:8000");
  EXPECT_EQ(config.get_server_display_name("local_dev_server"), "Local Dev Server");
  EXPECT_EQ(login::select_account(config, "official_server"), std::nullopt);

  // An existing entry is never changed.
  config.update_server("local_dev_server",
                       ServerChanges{std::nullopt, std::nullopt, std::string("18000"), std::nullopt});
  login::ensure_builtin_servers(config, true, "Other name", "wss://elsewhere.example");
  EXPECT_EQ(config.get_server_url("local_dev_server"), "ws://localhost:18000");
  EXPECT_EQ(config.get_server_display_name("official_server"), "Official");

  ConfigManager release(folder_ / "release", keyring_);
  login::ensure_builtin_servers(release, false, "Official", "wss://play.example:443");
  EXPECT_EQ(release.get_server_by_id("local_dev_server"), nullptr);
}

TEST_F(LoginSaveTest, AVerifiedLoginIsSavedUnderTheServersNameWithThePasswordOnlyInTheKeyring) {
  ConfigManager config(folder_, keyring_);
  login::ensure_builtin_servers(config, false, "Official", "wss://play.example");
  const std::string password = "pa55-w0rd-only-in-the-keyring";
  login::SavedLogin saved = login::save_verified_login(config, "official_server", std::nullopt, "robin", password,
                                                       false, Json::parse(R"({"username": "Robin"})"));
  ASSERT_FALSE(saved.account_id.empty());
  EXPECT_EQ(saved.username, "Robin");
  EXPECT_EQ(login::select_account(config, "official_server"), saved.account_id);

  std::string file = read_text(folder_ / "identities.json");
  EXPECT_NE(file.find("\"Robin\""), std::string::npos);
  EXPECT_EQ(file.find(password), std::string::npos);
  std::optional<Json> account = config.get_account_by_id("official_server", saved.account_id);
  ASSERT_TRUE(account);
  EXPECT_EQ((*account)["password"], password);
  EXPECT_EQ((*account)["auto_login"], false);

  // The same player again, with automatic login now: the account is updated, not duplicated.
  login::SavedLogin again = login::save_verified_login(config, "official_server", saved.account_id, "ROBIN",
                                                       "new-secret", true, Json::parse(R"({"username": "Robin"})"));
  EXPECT_EQ(again.account_id, saved.account_id);
  EXPECT_EQ(config.get_server_accounts("official_server").size(), 1U);
  account = config.get_account_by_id("official_server", saved.account_id);
  EXPECT_EQ((*account)["password"], "new-secret");
  EXPECT_EQ((*account)["auto_login"], true);

  config.delete_account("official_server", saved.account_id);
  EXPECT_EQ(login::select_account(config, "official_server"), std::nullopt);
}

TEST_F(LoginSaveTest, TheLastUsedAccountIsSelectedWhileItExists) {
  ConfigManager config(folder_, keyring_);
  login::ensure_builtin_servers(config, false, "Official", "wss://play.example");
  auto first = config.add_account("official_server", "first", "p1");
  auto second = config.add_account("official_server", "second", "p2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(login::select_account(config, "official_server"), first);
  config.set_last_account("official_server", *second);
  EXPECT_EQ(login::select_account(config, "official_server"), second);
  config.delete_account("official_server", *second);
  EXPECT_EQ(login::select_account(config, "official_server"), first);
  config.delete_account("official_server", *first);
}

}  // namespace
}  // namespace corvanta
