#include "client/core/values.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvanta::values {
namespace {

const Json& null_value() {
  static const Json null_json;
  return null_json;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A plain decimal number: sign, digits, optional fraction and exponent. This keeps
// out what strtod would also take (hex, "inf", "nan").
bool looks_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

long long saturate(double d) {
  constexpr double limit = 9.2e18;
  if (d >= limit) return std::numeric_limits<long long>::max();
  if (d <= -limit) return std::numeric_limits<long long>::min();
  return static_cast<long long>(std::trunc(d));
}

std::optional<long long> whole_from_text(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  long long result = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const int digit = s[i] - '0';
    if (result > (std::numeric_limits<long long>::max() - digit) / 10) {
      return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    }
    result = result * 10 + digit;
  }
  return negative ? -result : result;
}

}  // namespace

const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) return null_value();
  auto it = object.find(key);
  return it == object.end() ? null_value() : *it;
}

bool has(const Json& object, std::string_view key) { return object.is_object() && object.find(key) != object.end(); }

std::optional<double> number(const Json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string s = trim(value.get_ref<const std::string&>());
  if (!looks_decimal(s)) return std::nullopt;
  const double d = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<long long> whole(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<unsigned long long>();
      return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                 ? std::numeric_limits<long long>::max()
                 : static_cast<long long>(u);
    }
    return value.get<long long>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return saturate(d);
  }
  if (!value.is_string()) return std::nullopt;
  return whole_from_text(trim(value.get_ref<const std::string&>()));
}

double bounded(const Json& value, double lo, double hi, double fallback) {
  const auto n = number(value);
  if (!n) return fallback;
  if (*n < lo) return lo;
  if (*n > hi) return hi;
  return *n;
}

long long bounded_whole(const Json& value, long long lo, long long hi, long long fallback) {
  const auto n = whole(value);
  if (!n) return fallback;
  if (*n < lo) return lo;
  if (*n > hi) return hi;
  return *n;
}

bool truth(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<long long>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<unsigned long long>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

bool flag(const Json& object, std::string_view key, bool fallback) {
  if (!has(object, key)) return fallback;
  return truth(member(object, key));
}

std::string text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string string_or(const Json& object, std::string_view key, std::string_view fallback) {
  const Json& v = member(object, key);
  if (v.is_string()) return v.get<std::string>();
  return std::string(fallback);
}

std::string trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && is_space(s[begin])) ++begin;
  while (end > begin && is_space(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

}  // namespace corvanta::values
