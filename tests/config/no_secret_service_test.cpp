// The credential store in a session without a reachable Secret Service: every call
// fails at once with a reason, and the configuration store carries on without it.
#include "client/config/config_manager.hpp"
#include "client/platform/credentials/secret_service_store.hpp"

#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvanta {
namespace {

using testing::read_file;
using testing::TempFolder;

TEST(NoSecretServiceTest, EveryCallFailsWithAReason) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  SecretServiceCredentialStore store;
  const CredentialResult results[] = {store.store("s|a", "pw"), store.read("s|a"), store.remove("s|a")};
  for (const auto& result : results) {
    EXPECT_EQ(result.status, CredentialStatus::failed);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.error.find("pw"), std::string::npos);
    EXPECT_FALSE(result.secret);
  }
}

TEST(NoSecretServiceTest, AccountsStillWorkWithEmptyPasswords) {
  TempFolder temp;
  ConfigManager manager(temp.path());
  const std::string server = manager.add_server("S", "localhost", "8000", "", "s");

  ::testing::internal::CaptureStdout();
  const auto account = manager.add_account(server, "ann", "kept-secret", "", true);
  const auto record = account ? manager.get_account_by_id(server, *account) : std::nullopt;
  if (account) manager.update_account(server, *account, {.password = "kept-secret-2"});
  const std::string printed = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(account);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["password"], "");
  EXPECT_EQ((*record)["username"], "ann");
  EXPECT_EQ(printed.find("kept-secret"), std::string::npos) << printed;
  for (const char* step : {"Error storing password: ", "Error reading password: ", "Error updating password: "}) {
    EXPECT_NE(printed.find(step), std::string::npos) << step << " missing from:\n" << printed;
  }
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;

  ::testing::internal::CaptureStdout();
  manager.delete_account(server, *account);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error deleting password: ", 0), 0u);
  EXPECT_TRUE(manager.get_server_accounts(server).empty());
  ConfigManager reopened(temp.path());
  EXPECT_EQ(reopened.identities, manager.identities) << "the file was written all the same";
  EXPECT_EQ(read_file(temp.path() / "identities.json").find("kept-secret"), std::string::npos);
}

}  // namespace
}  // namespace corvanta
