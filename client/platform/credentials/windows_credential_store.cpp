#include "client/platform/credentials/windows_credential_store.hpp"

#include "client/core/windows_text.hpp"

#include <windows.h>
#include <wincred.h>

#include <vector>

namespace corvanta {
namespace {

CredentialResult ok(std::optional<std::string> secret = std::nullopt) {
  return {CredentialStatus::ok, {}, std::move(secret)};
}
CredentialResult not_found() { return {CredentialStatus::not_found, {}, std::nullopt}; }
CredentialResult failed(const std::string& step, DWORD code) {
  return {CredentialStatus::failed, "the Credential Manager refused to " + step + ": " + windows::error_text(code),
          std::nullopt};
}

// The credential CredReadW hands out, freed (and its secret wiped) exactly once.
struct CredentialFree {
  void operator()(CREDENTIALW* credential) const {
    if (credential->CredentialBlob != nullptr)
      ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    ::CredFree(credential);
  }
};

}  // namespace

WindowsCredentialStore::WindowsCredentialStore(std::string service) : service_(std::move(service)) {}

std::string WindowsCredentialStore::target_name(std::string_view entry) const {
  return std::string(entry) + "@" + service_;
}

CredentialResult WindowsCredentialStore::store(std::string_view entry, std::string_view secret) {
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    return {CredentialStatus::failed,
            "the password is longer than the Credential Manager keeps (" +
                std::to_string(CRED_MAX_CREDENTIAL_BLOB_SIZE) + " bytes)",
            std::nullopt};
  }
  std::wstring target = windows::widen(target_name(entry));
  std::wstring user = windows::widen(entry);
  std::vector<BYTE> blob(secret.begin(), secret.end());
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = ::CredWriteW(&credential, 0) != 0;
  const DWORD code = written ? 0 : ::GetLastError();
  if (!blob.empty()) ::SecureZeroMemory(blob.data(), blob.size());
  if (!written) return failed("store the password", code);
  return ok();
}

CredentialResult WindowsCredentialStore::read(std::string_view entry) {
  const std::wstring target = windows::widen(target_name(entry));
  CREDENTIALW* raw = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return not_found();
    return failed("read the password", code);
  }
  const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
  const auto* bytes = reinterpret_cast<const char*>(credential->CredentialBlob);
  return ok(bytes == nullptr ? std::string() : std::string(bytes, credential->CredentialBlobSize));
}

CredentialResult WindowsCredentialStore::remove(std::string_view entry) {
  const std::wstring target = windows::widen(target_name(entry));
  if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return not_found();
    return failed("remove the password", code);
  }
  return ok();
}

CredentialStore& default_credential_store() {
  static WindowsCredentialStore store;
  return store;
}

}  // namespace corvanta
