#include "client/net/server_message.hpp"

#include "client/core/json_text.hpp"

namespace corvanta::net {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

ServerMessage read_server_message(std::string_view text) {
  ServerMessage message;
  if (nests_deeper_than(text, max_message_depth)) {
    message.reading = MessageReading::too_deep;
    return message;
  }
  message.packet = json_text::parse(text);
  message.reading = message.packet ? MessageReading::packet : MessageReading::not_json;
  return message;
}

}  // namespace corvanta::net
