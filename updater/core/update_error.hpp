#pragma once
// The one error type of the updater's work: its text is what the player is shown
// after "An error occurred:".
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanta::updater {

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what>: <path>: <strerror(err)>", the form every failed system call reports.
[[noreturn]] void throw_system_error(std::string_view what, const std::filesystem::path& path, int err);

}  // namespace corvanta::updater
