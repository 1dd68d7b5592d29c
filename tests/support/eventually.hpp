#pragma once
// Waits for what a test expects to come about on other threads or in other processes.

#include <chrono>
#include <functional>
#include <thread>

namespace corvanta::testing {

// Whether `condition` came true within `limit` (asked every 10 ms).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace corvanta::testing
