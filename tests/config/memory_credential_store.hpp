#pragma once
// A credential store in memory for tests that must not need a desktop session. It
// answers like the Secret Service store: ok, not_found for a missing entry, and
// failed with an error text while `failing` is set.

#include "client/platform/credentials/credential_store.hpp"

#include <map>
#include <string>

namespace corvanta::testing {

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::map<std::string, std::string> entries;
  bool failing = false;

  CredentialResult store(std::string_view entry, std::string_view secret) override {
    if (failing) return refused();
    entries[std::string(entry)] = std::string(secret);
    return {CredentialStatus::ok, {}, std::nullopt};
  }
  CredentialResult read(std::string_view entry) override {
    if (failing) return refused();
    const auto found = entries.find(std::string(entry));
    if (found == entries.end()) return {CredentialStatus::not_found, {}, std::nullopt};
    return {CredentialStatus::ok, {}, found->second};
  }
  CredentialResult remove(std::string_view entry) override {
    if (failing) return refused();
    if (entries.erase(std::string(entry)) == 0) return {CredentialStatus::not_found, {}, std::nullopt};
    return {CredentialStatus::ok, {}, std::nullopt};
  }

 private:
  static CredentialResult refused() { return {CredentialStatus::failed, "the keyring is locked", std::nullopt}; }
};

}  // namespace corvanta::testing
