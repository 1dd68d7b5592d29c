#pragma once
// The LiveKit client core as a shared library loaded at run time.
//
// The library (liblivekit_ffi.so, on Windows livekit_ffi.dll) is looked for, in this
// order, at the path in CORVANTA_LIVEKIT_FFI (when set, nowhere else), next to the
// executable, and in the pinned downloads folder of the build where the build has one. Before it is loaded its SHA-256
// must equal the pinned hash of the release the protocol classes were generated from: a damaged or foreign file is
// never mapped. Thread: open() may be called from any thread; a FfiCore is immutable once opened and its functions may
// be called from any thread (the core is thread-safe).

#include "client/core/shared_library.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::voice {

using FfiHandleId = std::uint64_t;
inline constexpr FfiHandleId invalid_ffi_handle = 0;

// What the client needs of a core: requests answered at once, and handles to drop.
// Thread: both may be called from any thread.
class FfiTransport {
 public:
  virtual ~FfiTransport() = default;
  // Sends one serialized FfiRequest; the answer stays valid until the returned handle is dropped.
  virtual FfiHandleId request(const std::uint8_t* data, std::size_t size, const std::uint8_t** response,
                              std::size_t* response_size) = 0;
  virtual bool drop_handle(FfiHandleId handle) = 0;
};

class FfiCore final : public FfiTransport {
 public:
  using EventCallback = void (*)(const std::uint8_t* data, std::size_t size);

  // Checks the file's hash, loads it and resolves the core's entry points; nullptr and
  // `error` set when any step fails. The core is not initialised yet.
  static std::unique_ptr<FfiCore> open(const std::string& path, std::string_view expected_sha256, std::string& error);

  FfiCore(const FfiCore&) = delete;
  FfiCore& operator=(const FfiCore&) = delete;
  // Unloads the library only if it was never initialised: an initialised core has
  // threads of its own that must never run on unmapped code.
  ~FfiCore() override;

  void initialize(EventCallback callback, bool capture_logs, const char* sdk, const char* sdk_version);
  FfiHandleId request(const std::uint8_t* data, std::size_t size, const std::uint8_t** response,
                      std::size_t* response_size) override;
  bool drop_handle(FfiHandleId handle) override;
  void dispose() const;

 private:
  using InitializeFn = void (*)(EventCallback, bool, const char*, const char*);
  using RequestFn = FfiHandleId (*)(const std::uint8_t*, std::size_t, const std::uint8_t**, std::size_t*);
  using DropHandleFn = bool (*)(FfiHandleId);
  using DisposeFn = void (*)();

  FfiCore() = default;

  std::unique_ptr<SharedLibrary> library_;
  InitializeFn initialize_ = nullptr;
  RequestFn request_ = nullptr;
  DropHandleFn drop_handle_ = nullptr;
  DisposeFn dispose_ = nullptr;
};

// Lower-case hex SHA-256 of a file's contents; empty when it cannot be read.
std::string sha256_of_file(const std::string& path);

// The places the core is looked for, in order (see above).
std::vector<std::string> livekit_core_candidates();

// The hash of the pinned release.
std::string_view pinned_livekit_core_sha256();

}  // namespace corvanta::voice
