// The Windows Credential Manager as the store of saved passwords: an entry saved by
// one process is read by the next, removed, and then gone; a password the Manager
// cannot hold is refused, and a missing entry is told apart from a failure.
#include "client/config/config_manager.hpp"
#include "client/core/utf8_path.hpp"
#include "client/platform/credentials/windows_credential_store.hpp"

#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <cstdlib>
#include <string>

namespace corvanta {
namespace {

constexpr const char* SECRET = "pässwörd Đà Lạt 東京 ✓ \"quoted\"";
constexpr const wchar_t* CHILD_ENTRY = L"CORVANTA_TEST_CREDENTIAL_ENTRY";
constexpr const wchar_t* CHILD_EXPECTS = L"CORVANTA_TEST_CREDENTIAL_EXPECTS";

std::string test_entry(const char* what) {
  return std::string("test-server|") + what + "-" + std::to_string(::GetCurrentProcessId());
}

// Runs this test program again with only `test` (a disabled one, which only this
// runs), with `entry` and what it must find in its environment; its exit status.
DWORD run_child(const char* test, const std::string& entry, const std::string& expects) {
  wchar_t program[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  if (length == 0) return 1000;
  std::wstring command = L"\"" + std::wstring(program, length) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                         path_from_utf8(test).native();
  ::SetEnvironmentVariableW(CHILD_ENTRY, path_from_utf8(entry).c_str());
  ::SetEnvironmentVariableW(CHILD_EXPECTS, path_from_utf8(expects).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(CHILD_ENTRY, nullptr);
  ::SetEnvironmentVariableW(CHILD_EXPECTS, nullptr);
  if (!started) return 1001;
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 1002;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

std::string environment_text(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return path_to_utf8(std::filesystem::path(std::wstring(value, length)));
}

// What the child process checks: "missing", or the secret it must read.
TEST(WindowsCredentialStoreChild, DISABLED_FindsWhatTheParentLeft) {
  const std::string entry = environment_text(CHILD_ENTRY);
  const std::string expects = environment_text(CHILD_EXPECTS);
  ASSERT_FALSE(entry.empty());
  WindowsCredentialStore store;
  const CredentialResult read = store.read(entry);
  if (expects == "missing") {
    EXPECT_EQ(read.status, CredentialStatus::not_found) << read.error;
  } else {
    ASSERT_EQ(read.status, CredentialStatus::ok) << read.error;
    EXPECT_EQ(read.secret, expects);
  }
}

TEST(WindowsCredentialStore, AnEntryOutlivesItsProcessUntilRemoved) {
  WindowsCredentialStore store;
  const std::string entry = test_entry("account");
  ASSERT_EQ(store.store(entry, SECRET).status, CredentialStatus::ok);
  EXPECT_EQ(run_child("WindowsCredentialStoreChild.DISABLED_FindsWhatTheParentLeft", entry, SECRET), 0u)
      << "a new process reads the saved password";

  EXPECT_EQ(store.store(entry, "replaced").status, CredentialStatus::ok);
  EXPECT_EQ(store.read(entry).secret, "replaced");
  EXPECT_EQ(store.remove(entry).status, CredentialStatus::ok);
  EXPECT_EQ(store.read(entry).status, CredentialStatus::not_found);
  EXPECT_EQ(store.remove(entry).status, CredentialStatus::not_found) << "removing twice is no failure";
  EXPECT_EQ(run_child("WindowsCredentialStoreChild.DISABLED_FindsWhatTheParentLeft", entry, "missing"), 0u)
      << "a new process finds it gone";
}

TEST(WindowsCredentialStore, EntriesAreGenericCredentialsNamedAfterTheServiceAndAccount) {
  WindowsCredentialStore store;
  const std::string entry = test_entry("named");
  EXPECT_EQ(store.target_name(entry), entry + "@Corvanta");
  ASSERT_EQ(store.store(entry, "").status, CredentialStatus::ok);
  CREDENTIALW* raw = nullptr;
  ASSERT_TRUE(::CredReadW(path_from_utf8(store.target_name(entry)).c_str(), CRED_TYPE_GENERIC, 0, &raw));
  EXPECT_EQ(std::wstring(raw->UserName), path_from_utf8(entry).native());
  EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(raw->CredentialBlobSize, 0u);
  ::CredFree(raw);
  EXPECT_EQ(store.read(entry).secret, "") << "an empty password is kept as one";
  store.remove(entry);
}

TEST(WindowsCredentialStore, APasswordTooLongForTheManagerIsAFailure) {
  WindowsCredentialStore store;
  const std::string entry = test_entry("long");
  const CredentialResult result = store.store(entry, std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'x'));
  EXPECT_EQ(result.status, CredentialStatus::failed);
  EXPECT_NE(result.error.find("longer than the Credential Manager keeps"), std::string::npos) << result.error;
  EXPECT_EQ(result.error.find("xxxx"), std::string::npos) << "the secret is never in the error";
  EXPECT_EQ(store.read(entry).status, CredentialStatus::not_found);
}

// The store the program uses: a saved account's password is read back by a store
// made afresh (as at the next start) and goes with the account.
TEST(WindowsCredentialStore, TheConfigurationStoreKeepsPasswordsThere) {
  testing::TempFolder temp;
  std::string server;
  std::string account;
  {
    ConfigManager manager(temp.path());
    server = manager.add_server("Here", "localhost", "8000");
    account = *manager.add_account(server, "player", SECRET, "", true);
  }
  ConfigManager restarted(temp.path());
  const auto record = restarted.get_account_by_id(server, account);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["password"], SECRET);
  EXPECT_EQ(testing::read_file(temp.path() / "identities.json").find("pässwörd"), std::string::npos);
  restarted.delete_account(server, account);
  EXPECT_EQ(default_credential_store().read(credential_entry_name(server, account)).status,
            CredentialStatus::not_found);
}

}  // namespace
}  // namespace corvanta
