#pragma once
// The credential store of Windows. Built on Windows only.

#include "client/platform/credentials/credential_store.hpp"

#include <string>

namespace corvanta {

// The Windows Credential Manager: one generic credential per entry, kept for this
// user on this machine (not roamed to other machines). Its target name is
// "{entry}@{service}" and its user name the entry, so `cmdkey /list` and the Control
// Panel show which saved account each one belongs to; the secret is the password's
// UTF-8 bytes. A read or removal of an entry that is not there is not_found; any
// other refusal is failed with the system's reason.
class WindowsCredentialStore final : public CredentialStore {
 public:
  explicit WindowsCredentialStore(std::string service = std::string(CREDENTIAL_SERVICE));

  CredentialResult store(std::string_view entry, std::string_view secret) override;
  CredentialResult read(std::string_view entry) override;
  CredentialResult remove(std::string_view entry) override;

  // The credential's target name for an entry.
  std::string target_name(std::string_view entry) const;

 private:
  std::string service_;
};

}  // namespace corvanta
