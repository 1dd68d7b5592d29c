// Any bytes in identities.json: loading and every operation after it never throw or
// crash, and what the store writes reads back as the same record.
#include "client/config/config_manager.hpp"
#include "client/core/json_text.hpp"
#include "tests/config/memory_credential_store.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, removed when the process ends.
class FuzzFolder {
 public:
  FuzzFolder() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("corvanta-config-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;
  ~FuzzFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& folder() {
  static const FuzzFolder made;
  return made.path();
}

}  // namespace

// The store's one-line reports go to standard output; libFuzzer's own go to standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvanta;
  const fs::path file = folder() / "identities.json";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  testing::MemoryCredentialStore keyring;
  try {
    ConfigManager manager(folder(), keyring);
    std::vector<std::string> ids;
    for (const auto& item : manager.get_all_servers().items()) ids.push_back(item.key());
    ids.push_back("missing");
    for (const auto& id : ids) {
      manager.get_server_display_name(id);
      manager.get_server_url(id);
      manager.get_last_account_id(id);
      std::vector<std::string> accounts;
      for (const auto& item : manager.get_server_accounts(id).items()) accounts.push_back(item.key());
      for (const auto& account : accounts) {
        manager.get_account_by_id(id, account);
        manager.update_account(id, account, {.password = "p"});
      }
      manager.set_last_account(id, accounts.empty() ? "a" : accounts.front());
      manager.add_account(id, "u", "p");
    }
    manager.get_client_options();
    try {
      (void)manager.set_client_option("audio/music_volume", 30, true);
    } catch (const ConfigPathError&) {
      // A stored option of another type may refuse the path; that is the caller's to handle.
    }
    if (manager.save()) {
      ConfigManager reopened(folder(), keyring);
      if (reopened.identities != manager.identities) std::abort();
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
