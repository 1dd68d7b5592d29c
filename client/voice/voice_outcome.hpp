#pragma once
// The result of a voice operation: a value, or the text of what went wrong.
// Thread: a plain value; no thread of its own.

#include <string>
#include <utility>
#include <variant>

namespace corvanta::voice {

struct VoiceError {
  std::string message;
};

// The value of an operation that only succeeds or fails.
struct Done {};

template <typename T>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}           // NOLINT(google-explicit-constructor)
  Outcome(VoiceError error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  static Outcome failure(std::string message) { return Outcome(VoiceError{std::move(message)}); }

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  // Empty for a success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<VoiceError>(state_).message;
  }

 private:
  std::variant<T, VoiceError> state_;
};

}  // namespace corvanta::voice
