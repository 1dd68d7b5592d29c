#pragma once
// Named arguments for message lookups: an ordered list of name and value, where a
// value is a text or a number. Numbers stay numbers so that plural selection and
// number formatting apply to them.
//
//   tr("main-title", {{"version", "1.0"}, {"count", 3}})
//
// Thread: plain values, owned by the caller.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvanta {

class FluentValue {
 public:
  FluentValue() = default;
  FluentValue(std::string text) : text_(std::move(text)) {}
  FluentValue(std::string_view text) : text_(text) {}
  FluentValue(const char* text) : text_(text ? text : "") {}
  // Any integer or floating-point type; not bool and not a character type, which
  // would otherwise turn into numbers unnoticed.
  template <typename Number>
  requires(std::is_arithmetic_v<Number> && !std::same_as<Number, bool> && !std::same_as<Number, char> &&
           !std::same_as<Number, wchar_t> && !std::same_as<Number, char8_t> && !std::same_as<Number, char16_t> &&
           !std::same_as<Number, char32_t>) FluentValue(Number number)
      : number_(static_cast<double>(number)), is_number_(true) {}

  bool is_number() const { return is_number_; }
  double number() const { return number_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  double number_ = 0;
  bool is_number_ = false;
};

using FluentArgs = std::vector<std::pair<std::string, FluentValue>>;

// The value of the first argument with this name, or nullptr.
inline const FluentValue* find_argument(const FluentArgs& args, std::string_view name) {
  for (const auto& [key, value] : args) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace corvanta
