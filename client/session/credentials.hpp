#pragma once
// What the login flow hands to the main window: who logs in where, and the
// configuration store the login dialog made (the window keeps using that instance).
// The password stays in memory only; it is never logged or written to a file.
// Thread: a plain value owned by the user-interface thread.

#include <memory>
#include <string>

namespace corvanta {

class ConfigManager;

struct Credentials {
  std::string username;
  std::string password;
  std::string server_url;
  std::string server_id;
  std::string account_id;
  std::shared_ptr<ConfigManager> config_manager;
};

}  // namespace corvanta
