// The nesting bound on server messages: brackets are counted only outside strings,
// and exactly the bound is still read.
#include "client/net/server_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta::net {
namespace {

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ServerMessageTest, RefusesOnlyWhatNestsDeeperThanTheBound) {
  struct Case {
    const char* name;
    std::string text;
    MessageReading reading;
  };
  const std::vector<Case> cases = {
      {"a plain packet", R"({"type": "speak", "text": "hi"})", MessageReading::packet},
      {"exactly the bound", nested(max_message_depth), MessageReading::packet},
      {"one level more", nested(max_message_depth + 1), MessageReading::too_deep},
      {"objects count as arrays do", "{\"a\": " + nested(max_message_depth) + "}", MessageReading::too_deep},
      {"brackets inside a string", R"({"type": "speak", "text": ")" + std::string(500, '[') + "\"}",
       MessageReading::packet},
      {"an escaped quote keeps the string open", R"({"type": "speak", "text": "say \"[[[[\" and \\"})",
       MessageReading::packet},
      {"closing brackets first never go below zero", std::string(300, ']') + nested(3), MessageReading::not_json},
      {"cut text", "[[[", MessageReading::not_json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerMessage read = read_server_message(c.text);
    EXPECT_EQ(read.reading, c.reading);
    EXPECT_EQ(read.packet.has_value(), c.reading == MessageReading::packet);
  }
}

}  // namespace
}  // namespace corvanta::net
