#pragma once
// The credential store of a Linux desktop. Built on Linux only.

#include "client/platform/credentials/credential_store.hpp"

namespace corvanta {

// The desktop's Secret Service (D-Bus org.freedesktop.secrets) through libsecret.
// Items carry the attributes service="<service>" and username="<entry>", the same
// ones `secret-tool store service <service> username <entry>` uses, so an
// administrator can look entries up or clear them with secret-tool.
// Each call gives up after `time_limit` (a hung or unanswering service), and a
// session without a bus or without a Secret Service fails at once.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  static constexpr std::string_view DEFAULT_SERVICE = CREDENTIAL_SERVICE;
  static constexpr std::chrono::milliseconds DEFAULT_TIME_LIMIT{15000};

  explicit SecretServiceCredentialStore(std::string service = std::string(DEFAULT_SERVICE),
                                        std::chrono::milliseconds time_limit = DEFAULT_TIME_LIMIT);

  CredentialResult store(std::string_view entry, std::string_view secret) override;
  CredentialResult read(std::string_view entry) override;
  CredentialResult remove(std::string_view entry) override;

 private:
  std::string service_;
  std::chrono::milliseconds time_limit_;
};

}  // namespace corvanta
