#pragma once
// Reading one message from a server as JSON, within bounds: a message that nests
// arrays and objects deeper than `max_message_depth` is refused before it is parsed,
// so no later copy or walk of it can run out of stack, whatever its type.
// No wxWidgets here.
// Thread: stateless; callable from any thread.

#include "client/core/values.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvanta::net {

// Far deeper than any packet the client reads (a menu row's fields sit at depth 3).
inline constexpr std::size_t max_message_depth = 128;

enum class MessageReading { packet, not_json, too_deep };

struct ServerMessage {
  MessageReading reading = MessageReading::not_json;
  std::optional<Json> packet;  // set when reading is `packet`
};

// Whether the JSON text opens more than `limit` arrays or objects inside each other
// (brackets inside strings do not count). Looks at each byte once.
bool nests_deeper_than(std::string_view text, std::size_t limit);

ServerMessage read_server_message(std::string_view text);

}  // namespace corvanta::net
