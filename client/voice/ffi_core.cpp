#include "client/voice/ffi_core.hpp"

#include "client/core/program_folder.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace corvanta::voice {
namespace {

template <typename Fn>
Fn resolve(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(symbol));
  std::memcpy(&fn, &symbol, sizeof(fn));  // POSIX guarantees data and function pointers convert
  return fn;
}

}  // namespace

std::string sha256_of_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  std::array<unsigned char, 1 << 16> buffer{};
  while (ok) {
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got > 0) ok = EVP_DigestUpdate(context.get(), buffer.data(), got) == 1;
    if (got < buffer.size()) {
      ok = ok && std::ferror(file) == 0;
      break;
    }
  }
  std::fclose(file);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0x0f];
  }
  return text;
}

std::string_view pinned_livekit_core_sha256() { return CORVANTA_LIVEKIT_FFI_SHA256; }

std::vector<std::string> livekit_core_candidates() {
  if (const char* forced = std::getenv("CORVANTA_LIVEKIT_FFI"); forced != nullptr && *forced != '\0') {
    return {forced};
  }
  std::vector<std::string> candidates;
  if (auto folder = program_folder(); !folder.empty()) candidates.push_back((folder / "liblivekit_ffi.so").string());
  candidates.emplace_back(CORVANTA_LIVEKIT_FFI_FALLBACK);
  return candidates;
}

std::unique_ptr<FfiCore> FfiCore::open(const std::string& path, std::string_view expected_sha256,
                                       std::string& error) {
  if (!std::filesystem::is_regular_file(path)) {
    error = "not found: " + path;
    return nullptr;
  }
  if (std::string actual = sha256_of_file(path); actual != expected_sha256) {
    error = actual.empty() ? "cannot read " + path : "unexpected contents (sha256 " + actual + "): " + path;
    return nullptr;
  }
  std::unique_ptr<FfiCore> core(new FfiCore());
  core->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (core->library_ == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  core->initialize_ = resolve<InitializeFn>(core->library_, "livekit_ffi_initialize");
  core->request_ = resolve<RequestFn>(core->library_, "livekit_ffi_request");
  core->drop_handle_ = resolve<DropHandleFn>(core->library_, "livekit_ffi_drop_handle");
  core->dispose_ = resolve<DisposeFn>(core->library_, "livekit_ffi_dispose");
  if (!core->initialize_ || !core->request_ || !core->drop_handle_ || !core->dispose_) {
    error = "missing LiveKit entry points in " + path;
    return nullptr;
  }
  return core;
}

FfiCore::~FfiCore() {
  if (library_ != nullptr && !initialized_) dlclose(library_);
}

void FfiCore::initialize(EventCallback callback, bool capture_logs, const char* sdk, const char* sdk_version) {
  initialized_ = true;
  initialize_(callback, capture_logs, sdk, sdk_version);
}

FfiHandleId FfiCore::request(const std::uint8_t* data, std::size_t size, const std::uint8_t** response,
                             std::size_t* response_size) {
  return request_(data, size, response, response_size);
}

bool FfiCore::drop_handle(FfiHandleId handle) { return drop_handle_(handle); }

void FfiCore::dispose() const { dispose_(); }

}  // namespace corvanta::voice
