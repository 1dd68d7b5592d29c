// read-credential ENTRY: what the client's own credential store holds for ENTRY
// ("{server_id}|{account_id}"): prints "found " and the secret, or "missing", or
// "failed " and the reason (status 1). For the end-to-end tests under Wine, which have
// no other way into Wine's Credential Manager.
#include "client/core/windows_text.hpp"
#include "client/platform/credentials/credential_store.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr || count != 2) {
    std::fputs("usage: read-credential ENTRY\n", stderr);
    return 2;
  }
  const std::string entry = corvanta::windows::narrow(words[1]);
  ::LocalFree(words);
  const corvanta::CredentialResult read = corvanta::default_credential_store().read(entry);
  switch (read.status) {
    case corvanta::CredentialStatus::ok:
      std::printf("found %s\n", read.secret.value_or("").c_str());
      return 0;
    case corvanta::CredentialStatus::not_found:
      std::puts("missing");
      return 0;
    case corvanta::CredentialStatus::failed:
      break;
  }
  std::printf("failed %s\n", read.error.c_str());
  return 1;
}
