#include "client/updates/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace corvanta::updates {
namespace {

// The soname every libcurl 7 and 8 keeps (the package libcurl4).
constexpr const char* CURL_SONAME = "libcurl.so.4";

template <typename Function>
bool take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

struct Loaded {
  CurlLibrary functions;
  std::string why;
  bool ok = false;
};

Loaded load() {
  Loaded loaded;
  void* library = ::dlopen(CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    loaded.why = std::string("the HTTPS library cannot be loaded: ") + (error != nullptr ? error : CURL_SONAME);
    return loaded;
  }
  CurlLibrary& f = loaded.functions;
  // Kept loaded for the rest of the process: its threads and handles may outlive a download.
  if (!take(library, "curl_global_init", f.global_init) || !take(library, "curl_easy_init", f.easy_init) ||
      !take(library, "curl_easy_cleanup", f.easy_cleanup) || !take(library, "curl_easy_setopt", f.easy_setopt) ||
      !take(library, "curl_easy_getinfo", f.easy_getinfo) || !take(library, "curl_easy_perform", f.easy_perform) ||
      !take(library, "curl_easy_strerror", f.easy_strerror)) {
    loaded.why = std::string("the HTTPS library ") + CURL_SONAME + " lacks a function this client calls";
    return loaded;
  }
  if (f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.why = "the HTTPS library could not be initialised";
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

}  // namespace

const CurlLibrary* curl_library(std::string& why) {
  // curl_global_init is not safe to race with itself: it runs once, here.
  static const Loaded loaded = load();
  if (!loaded.ok) why = loaded.why;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace corvanta::updates
