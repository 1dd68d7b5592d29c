#pragma once
// The operating system's credential store: one secret per entry name, under the
// client's service name. Secrets never reach a log line or a file through here; the
// error texts describe the failure only.
// Thread: an instance is used from one thread at a time (the user-interface thread).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

enum class CredentialStatus {
  ok,         // done (read: the secret is there)
  not_found,  // read or remove: no such entry; not a failure
  failed,     // the store could not be reached or refused; see `error`
};

struct CredentialResult {
  CredentialStatus status = CredentialStatus::failed;
  std::string error;                  // the failure's text when status is failed
  std::optional<std::string> secret;  // read only: the secret when status is ok
  bool ok() const { return status == CredentialStatus::ok; }
};

// The service under which the client's entries are kept; each entry is named
// "{server_id}|{account_id}" (see ConfigManager).
inline constexpr std::string_view CREDENTIAL_SERVICE = "Corvanta";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult store(std::string_view entry, std::string_view secret) = 0;
  virtual CredentialResult read(std::string_view entry) = 0;
  virtual CredentialResult remove(std::string_view entry) = 0;
};

// The store the program uses by default, one for the process: the desktop's Secret
// Service on Linux (secret_service_store.hpp), the Credential Manager on Windows
// (windows_credential_store.hpp).
CredentialStore& default_credential_store();

}  // namespace corvanta
