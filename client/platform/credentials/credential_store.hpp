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

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult store(std::string_view entry, std::string_view secret) = 0;
  virtual CredentialResult read(std::string_view entry) = 0;
  virtual CredentialResult remove(std::string_view entry) = 0;
};

// The desktop's Secret Service (D-Bus org.freedesktop.secrets) through libsecret.
// Items carry the attributes service="<service>" and username="<entry>", the same
// ones `secret-tool store service <service> username <entry>` uses, so an
// administrator can look entries up or clear them with secret-tool.
// Each call gives up after `time_limit` (a hung or unanswering service), and a
// session without a bus or without a Secret Service fails at once.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  static constexpr std::string_view DEFAULT_SERVICE = "Corvanta";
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

// The store the program uses by default: one Secret Service store for the process.
CredentialStore& default_credential_store();

}  // namespace corvanta
