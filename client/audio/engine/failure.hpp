#pragma once
// The audio engine's one error policy: a failure is caught where a thread or a packet
// begins (or where one sound is made and may simply not play), and logged there once,
// with the operation that failed. Never used on the mixing thread: nothing logs there.

#include "client/core/log.hpp"

#include <exception>
#include <string_view>

namespace corvanta::audio::detail {

// Runs `action`; what it throws is logged with `operation` and goes no further. True
// when the action ran through.
template <typename Action>
bool logged_on_failure(std::string_view operation, Action&& action) noexcept {
  try {
    action();
    return true;
  } catch (const std::exception& error) {
    log::print_error(operation, error.what());
  } catch (...) {
    log::print_error(operation, "unknown error");
  }
  return false;
}

}  // namespace corvanta::audio::detail
