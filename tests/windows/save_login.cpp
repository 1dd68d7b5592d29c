// save-login HOST PORT USER PASSWORD: saves, with the client's own configuration store,
// a local server at HOST:PORT and on it the account USER, marked for automatic login,
// whose password goes to the Credential Manager, as a verified login in the login
// dialog would; the settings folder starts afresh. For the end-to-end test under Wine.
#include "client/config/config_manager.hpp"
#include "client/core/utf8_path.hpp"
#include "client/core/windows_text.hpp"
#include "client/platform/credentials/credential_store.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The arguments as UTF-8 (argv holds them in the ANSI code page).
std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> texts;
  for (int i = 0; words != nullptr && i < count; ++i) texts.push_back(corvanta::windows::narrow(words[i]));
  if (words != nullptr) ::LocalFree(words);
  return texts;
}

int main() {
  const std::vector<std::string> argv = arguments();
  if (argv.size() != 5) {
    std::fputs("usage: save-login HOST PORT USER PASSWORD\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = corvanta::default_settings_folder();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  corvanta::ConfigManager config;
  const std::string server =
      config.add_server("Local Dev Server", argv[1], argv[2], "", std::string("local_dev_server"));
  const auto account = config.add_account(server, argv[3], argv[4], "", true);
  if (!account || config.password_error()) {
    std::fprintf(stderr, "cannot save the account: %s\n", config.password_error().value_or("no account").c_str());
    return 1;
  }
  config.set_last_account(server, *account);
  std::printf("%s\n%s\n", corvanta::path_to_utf8(config.identities_path).c_str(),
              corvanta::credential_entry_name(server, *account).c_str());
  return 0;
}
