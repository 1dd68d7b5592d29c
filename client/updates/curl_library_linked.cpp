#include "client/updates/curl_library.hpp"

namespace corvanta::updates {
namespace {

struct Linked {
  CurlLibrary functions;
  bool ok = false;
};

Linked link() {
  Linked linked;
  CurlLibrary& f = linked.functions;
  f.global_init = &curl_global_init;
  f.easy_init = &curl_easy_init;
  f.easy_cleanup = &curl_easy_cleanup;
  f.easy_setopt = &curl_easy_setopt;
  f.easy_getinfo = &curl_easy_getinfo;
  f.easy_perform = &curl_easy_perform;
  f.easy_strerror = &curl_easy_strerror;
  linked.ok = f.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return linked;
}

}  // namespace

const CurlLibrary* curl_library(std::string& why) {
  // curl_global_init is not safe to race with itself: it runs once, here.
  static const Linked linked = link();
  if (!linked.ok) why = "the HTTPS library could not be initialised";
  return linked.ok ? &linked.functions : nullptr;
}

}  // namespace corvanta::updates
