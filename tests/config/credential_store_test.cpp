// The Secret Service store against the session's real keyring.
#include "client/config/config_manager.hpp"
#include "client/core/json_text.hpp"
#include "client/platform/credentials/secret_service_store.hpp"

#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace corvanta {
namespace {

using testing::read_file;
using testing::TempFolder;

// Runs secret-tool with the arguments (single-quoted for the shell) and returns its output.
std::string secret_tool(const std::vector<std::string>& arguments, const std::string& input = {}) {
  std::string command = "secret-tool";
  for (const auto& argument : arguments) command += " '" + argument + "'";
  if (!input.empty()) command = "printf '%s' '" + input + "' | " + command;
  command += " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string output;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

std::string lookup(const std::string& entry) {
  return secret_tool({"lookup", "service", "Corvanta", "username", entry});
}

TEST(SecretServiceStoreTest, StoreReadReplaceAndRemove) {
  SecretServiceCredentialStore store;
  const std::string entry = new_uuid4() + "|" + new_uuid4();

  const CredentialResult missing = store.read(entry);
  EXPECT_EQ(missing.status, CredentialStatus::not_found) << missing.error;
  EXPECT_FALSE(missing.secret);

  struct Case {
    const char* name;
    std::string secret;
  };
  const Case cases[] = {
      {"plain", "hunter2"},
      {"replaced, with non-ASCII and spaces", "p\xC3\xA4ss w\xE2\x82\xACrd"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    const CredentialResult stored = store.store(entry, c.secret);
    ASSERT_TRUE(stored.ok()) << c.name << ": " << stored.error;
    const CredentialResult read = store.read(entry);
    ASSERT_EQ(read.status, CredentialStatus::ok) << c.name << ": " << read.error;
    EXPECT_EQ(read.secret, c.secret) << c.name;
  }
  EXPECT_EQ(secret_tool({"search", "--all", "service", "Corvanta", "username", entry}).find("[/"),
            secret_tool({"search", "--all", "service", "Corvanta", "username", entry}).rfind("[/"))
      << "storing again replaces the item instead of adding one";

  EXPECT_EQ(store.remove(entry).status, CredentialStatus::ok);
  EXPECT_EQ(store.read(entry).status, CredentialStatus::not_found);
  EXPECT_EQ(store.remove(entry).status, CredentialStatus::not_found) << "missing is told apart from failure";
}

TEST(SecretServiceStoreTest, EntriesAreTheOnesSecretToolUses) {
  SecretServiceCredentialStore store;
  const std::string ours = "srv-" + new_uuid4() + "|acc";
  ASSERT_TRUE(store.store(ours, "from-the-client").ok());
  EXPECT_EQ(lookup(ours), "from-the-client");

  const std::string theirs = "srv-" + new_uuid4() + "|admin";
  secret_tool({"store", "--label=by hand", "service", "Corvanta", "username", theirs}, "from-secret-tool");
  EXPECT_EQ(store.read(theirs).secret, "from-secret-tool");
  EXPECT_EQ(store.remove(theirs).status, CredentialStatus::ok);
  EXPECT_EQ(lookup(theirs), "");

  // Another service's entry of the same name is not ours.
  const std::string shared = "srv-" + new_uuid4() + "|shared";
  secret_tool({"store", "--label=other", "service", "Elsewhere", "username", shared}, "not-ours");
  EXPECT_EQ(store.read(shared).status, CredentialStatus::not_found);
  EXPECT_EQ(store.remove(shared).status, CredentialStatus::not_found);
  EXPECT_EQ(secret_tool({"lookup", "service", "Elsewhere", "username", shared}), "not-ours");
  store.remove(ours);
}

TEST(SecretServiceStoreTest, ConfigManagerKeepsPasswordsInTheKeyringOnly) {
  TempFolder temp;
  ConfigManager manager(temp.path());  // the program's default store
  const std::string server = manager.add_server("S", "localhost", "8000");
  const std::string account = *manager.add_account(server, "ann", "first-secret", "", true);
  const std::string entry = server + "|" + account;
  EXPECT_EQ(lookup(entry), "first-secret");
  EXPECT_EQ((*manager.get_account_by_id(server, account))["password"], "first-secret");

  manager.update_account(server, account, {.password = "second-secret"});
  EXPECT_EQ(lookup(entry), "second-secret");
  ConfigManager reopened(temp.path());
  EXPECT_EQ((*reopened.get_account_by_id(server, account))["password"], "second-secret");
  const std::string file = read_file(temp.path() / "identities.json");
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;

  secret_tool({"clear", "service", "Corvanta", "username", entry});
  EXPECT_EQ((*manager.get_account_by_id(server, account))["password"], "") << "entry gone";

  const std::string other = *manager.add_account(server, "bob", "third-secret");
  EXPECT_EQ(lookup(server + "|" + other), "third-secret");
  manager.delete_account(server, other);
  EXPECT_EQ(lookup(server + "|" + other), "");
}

}  // namespace
}  // namespace corvanta
