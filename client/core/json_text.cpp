#include "client/core/json_text.hpp"

namespace corvanta::json_text {
namespace {

std::string scalar(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

void write_packet(const Json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += scalar(Json(key));
      out += ": ";
      write_packet(item, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ", ";
      first = false;
      write_packet(item, out);
    }
    out += ']';
  } else {
    out += scalar(value);
  }
}

}  // namespace

std::string packet(const Json& value) {
  std::string out;
  write_packet(value, out);
  return out;
}

std::string file(const Json& value) { return value.dump(2, ' ', true, Json::error_handler_t::replace); }

std::optional<Json> parse(std::string_view text) {
  Json result = Json::parse(text.begin(), text.end(), nullptr, false);
  if (result.is_discarded()) return std::nullopt;
  return result;
}

}  // namespace corvanta::json_text
