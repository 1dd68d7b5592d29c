#pragma once
// Coercions for values that arrive from the server or from the stored options.
//
// Every rule of the form "a number or a text holding a number", "as a whole number",
// "bounded to lo..hi, a non-number takes the default", "truth value" or "as text" is
// written once here. None of these functions throws, whatever JSON type they get.
// Thread: stateless; callable from any thread.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

using Json = nlohmann::ordered_json;

namespace values {

// The member `key` of `object`, or a null value when `object` is not an object or
// has no such member. The reference stays valid as long as `object` does.
const Json& member(const Json& object, std::string_view key);

// True when `object` is an object holding `key` (null counts as present).
bool has(const Json& object, std::string_view key);

// A JSON number, or a text holding a decimal number (surrounding white space allowed).
// Booleans, non-finite values and everything else give nothing.
std::optional<double> number(const Json& value);

// A whole number: a JSON number with its fraction cut toward zero, or a text holding
// a whole number such as "12" or " -3 ". A text like "1.5" is not a whole number.
// Values beyond the 64-bit range saturate.
std::optional<long long> whole(const Json& value);

// number(value) clamped to lo..hi; `fallback` when it is not a number.
double bounded(const Json& value, double lo, double hi, double fallback);

// whole(value) clamped to lo..hi; `fallback` when it is not a whole number.
long long bounded_whole(const Json& value, long long lo, long long hi, long long fallback);

// Truth value: false, null, 0, an empty text, an empty list and an empty object are
// off; anything else is on.
bool truth(const Json& value);

// truth of object[key], or `fallback` when the member is absent.
bool flag(const Json& object, std::string_view key, bool fallback);

// As text: a string as it is; null (absent) as the empty text; a boolean as "true" or
// "false"; a number or container as its JSON text.
std::string text(const Json& value);

// object[key] when it is a string, else `fallback` (also for a present non-string).
std::string string_or(const Json& object, std::string_view key, std::string_view fallback = {});

// White space at both ends removed (ASCII white space).
std::string trim(std::string_view text);

}  // namespace values
}  // namespace corvanta
