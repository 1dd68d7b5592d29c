#pragma once
// The window's way to the microphone list. A reading runs on a short-lived worker, never
// on the caller's thread, and touches no stream that plays: the game's sound goes on.
// The latest list is kept; a request is served from it when it was read a few seconds
// ago at most, unless the player asked for the list (a reading then follows). Requests
// that come while a reading runs are served by that reading.
// Thread: any. A `ready` callback runs on the worker that read the list, or, when a
// recent list serves, on the requesting thread before request() returns; it must not
// wait for long (the window posts the list to its own thread).

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "client/voice/input_devices.hpp"

namespace corvanta::voice {

class InputDeviceListing {
 public:
  enum class Need {
    recent_enough,  // a list read within the reuse time serves (a login, the server's menu)
    read_now,       // the player asked: read again, unless a reading runs already
  };
  using Ready = std::function<void(const std::vector<InputDevice>&)>;
  using Reader = std::function<std::vector<InputDevice>()>;

  static constexpr std::chrono::seconds REUSE_FOR{5};

  // The process-wide listing of this machine's devices (read_input_devices); never
  // destroyed, since a worker may outlive main().
  static InputDeviceListing& instance();

  explicit InputDeviceListing(Reader read);
  InputDeviceListing(const InputDeviceListing&) = delete;
  InputDeviceListing& operator=(const InputDeviceListing&) = delete;

  // Returns at once; `ready` runs once, with the list.
  void request(Need need, Ready ready);

  // The latest list read; absent until the first reading ends.
  std::optional<std::vector<InputDevice>> latest() const;

  // Readings begun so far.
  std::uint64_t readings() const;

 private:
  void read_and_serve();

  const Reader read_;
  mutable std::mutex mutex_;
  bool reading_ = false;
  std::uint64_t readings_ = 0;
  std::optional<std::vector<InputDevice>> latest_;
  std::chrono::steady_clock::time_point read_at_{};
  std::vector<Ready> waiting_;
};

}  // namespace corvanta::voice
