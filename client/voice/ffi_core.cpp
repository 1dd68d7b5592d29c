#include "client/voice/ffi_core.hpp"

#include "client/core/program_folder.hpp"
#include "client/core/shared_library.hpp"
#include "client/core/utf8_path.hpp"
#include "client/platform/os/user_folders.hpp"

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>

namespace corvanta::voice {

std::string sha256_of_file(const std::string& path) {
  std::ifstream file(path_from_utf8(path), std::ios::binary);
  if (!file) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  std::array<char, 1 << 16> buffer{};
  while (ok) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got > 0) ok = EVP_DigestUpdate(context.get(), buffer.data(), got) == 1;
    if (got < buffer.size()) {
      ok = ok && !file.bad();
      break;
    }
  }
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
  if (auto forced = platform::environment_path("CORVANTA_LIVEKIT_FFI")) return {path_to_utf8(*forced)};
  std::vector<std::string> candidates;
  if (auto folder = program_folder(); !folder.empty()) {
    candidates.push_back(path_to_utf8(folder / CORVANTA_LIVEKIT_FFI_FILE_NAME));
  }
  if (const std::string_view fallback = CORVANTA_LIVEKIT_FFI_FALLBACK; !fallback.empty()) {
    candidates.emplace_back(fallback);
  }
  return candidates;
}

std::unique_ptr<FfiCore> FfiCore::open(const std::string& path, std::string_view expected_sha256, std::string& error) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path_from_utf8(path), missing)) {
    error = "not found: " + path;
    return nullptr;
  }
  if (std::string actual = sha256_of_file(path); actual != expected_sha256) {
    error = actual.empty() ? "cannot read " + path : "unexpected contents (sha256 " + actual + "): " + path;
    return nullptr;
  }
  std::unique_ptr<FfiCore> core(new FfiCore());
  core->library_ = SharedLibrary::open(path_from_utf8(path), error);
  if (!core->library_) return nullptr;
  core->initialize_ = core->library_->function<InitializeFn>("livekit_ffi_initialize");
  core->request_ = core->library_->function<RequestFn>("livekit_ffi_request");
  core->drop_handle_ = core->library_->function<DropHandleFn>("livekit_ffi_drop_handle");
  core->dispose_ = core->library_->function<DisposeFn>("livekit_ffi_dispose");
  if (!core->initialize_ || !core->request_ || !core->drop_handle_ || !core->dispose_) {
    error = "missing LiveKit entry points in " + path;
    return nullptr;
  }
  return core;
}

FfiCore::~FfiCore() = default;

void FfiCore::initialize(EventCallback callback, bool capture_logs, const char* sdk, const char* sdk_version) {
  library_->keep_loaded();
  initialize_(callback, capture_logs, sdk, sdk_version);
}

FfiHandleId FfiCore::request(const std::uint8_t* data, std::size_t size, const std::uint8_t** response,
                             std::size_t* response_size) {
  return request_(data, size, response, response_size);
}

bool FfiCore::drop_handle(FfiHandleId handle) { return drop_handle_(handle); }

void FfiCore::dispose() const { dispose_(); }

}  // namespace corvanta::voice
