#pragma once
// libcurl's few functions that the download calls. On Linux the library is loaded when the
// first download begins: with what it loads in turn (a second TLS library, Kerberos,
// LDAP, SSH) it would otherwise cost every start-up about 4 MiB of memory, and most
// sessions never download. Elsewhere the client links it as usual.
// Thread: any; the library is loaded once.

#include <curl/curl.h>

#include <string>

namespace corvanta::updates {

struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
};

// The library, its global initialisation done; null when it cannot be loaded, with the
// reason in `why`.
const CurlLibrary* curl_library(std::string& why);

}  // namespace corvanta::updates
