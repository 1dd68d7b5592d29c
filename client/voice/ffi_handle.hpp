#pragma once
// Owner of one handle of the LiveKit core (a room, a track, a source, a stream...).
// Move-only; the handle is dropped exactly once, when its owner goes or is reset.
// Thread: any; one owner at a time.

#include <utility>

#include "client/voice/ffi_core.hpp"

namespace corvanta::voice {

// Drops a handle in the loaded core; does nothing for the invalid handle or without a core.
void drop_ffi_handle(FfiHandleId id);

class FfiHandle {
 public:
  FfiHandle() = default;
  explicit FfiHandle(FfiHandleId id) : id_(id) {}
  FfiHandle(const FfiHandle&) = delete;
  FfiHandle& operator=(const FfiHandle&) = delete;
  FfiHandle(FfiHandle&& other) noexcept : id_(std::exchange(other.id_, invalid_ffi_handle)) {}
  FfiHandle& operator=(FfiHandle&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, invalid_ffi_handle);
    }
    return *this;
  }
  ~FfiHandle() { reset(); }

  FfiHandleId id() const { return id_; }
  explicit operator bool() const { return id_ != invalid_ffi_handle; }
  void reset() {
    if (id_ != invalid_ffi_handle) drop_ffi_handle(std::exchange(id_, invalid_ffi_handle));
  }

 private:
  FfiHandleId id_ = invalid_ffi_handle;
};

}  // namespace corvanta::voice
