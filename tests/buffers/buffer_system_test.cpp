#include "client/buffers/buffer_system.hpp"

#include <gtest/gtest.h>

using corvanta::BufferSystem;

namespace {

BufferSystem window_buffers() {
  BufferSystem buffers;
  for (const char* name : {"all", "chat", "game", "system", "misc"}) buffers.create_buffer(name);
  return buffers;
}

std::string current_text(const BufferSystem& buffers) {
  const auto item = buffers.get_current_item();
  return item ? item->text : "<empty>";
}

TEST(BufferSystem, AliasesAndNewBuffersAfterMisc) {
  auto buffers = window_buffers();
  buffers.add_item("chats", "hello");
  EXPECT_EQ(buffers.messages("chat").size(), 1u);
  EXPECT_EQ(buffers.messages("all").size(), 1u);
  buffers.add_item("events", "boom");
  EXPECT_EQ(buffers.buffer_order().back(), "events");
  buffers.last_buffer();
  buffers.previous_buffer();
  EXPECT_EQ(buffers.get_current_buffer_name(), "misc");
  buffers.next_buffer();
  EXPECT_EQ(buffers.get_current_buffer_name(), "events");
  buffers.next_buffer();  // no wrapping
  EXPECT_EQ(buffers.get_current_buffer_name(), "events");
  buffers.first_buffer();
  buffers.previous_buffer();
  EXPECT_EQ(buffers.get_current_buffer_name(), "all");
  EXPECT_EQ(buffers.messages("all")[1], buffers.messages("events")[0]);  // one record in both
}

TEST(BufferSystem, ReadingPositionsCountBackFromTheNewest) {
  auto buffers = window_buffers();
  buffers.next_buffer();  // chat
  for (int i = 1; i <= 10; ++i) buffers.add_item("chat", "m" + std::to_string(i));
  for (int i = 0; i < 3; ++i) buffers.move_in_buffer("older");
  EXPECT_EQ(current_text(buffers), "m7");  // the fourth newest
  buffers.add_item("chat", "m11");
  buffers.add_item("chat", "m12");
  buffers.move_in_buffer("newer");
  EXPECT_EQ(current_text(buffers), "m10");  // the third newest of twelve
  buffers.move_in_buffer("oldest");
  EXPECT_EQ(current_text(buffers), "m1");
  buffers.move_in_buffer("older");
  EXPECT_EQ(current_text(buffers), "m1");
  buffers.move_in_buffer("sideways");
  EXPECT_EQ(buffers.get_buffer_info().position, 11u);
  buffers.move_in_buffer("newest");
  buffers.move_in_buffer("newer");
  EXPECT_EQ(current_text(buffers), "m12");
  buffers.next_buffer();  // game: empty
  buffers.move_in_buffer("oldest");
  EXPECT_EQ(current_text(buffers), "<empty>");
  EXPECT_EQ(buffers.get_buffer_info().position, 0u);
}

TEST(BufferSystem, WhatIsShownAndSpoken) {
  struct Case {
    const char* name;
    std::vector<const char*> muted;
    int view_steps;  // next_buffer calls from "all"
    const char* message_buffer;
    bool speak_flag, show, speak;
  };
  const Case cases[] = {
      {"viewing chat, game message", {}, 1, "game", true, false, true},
      {"viewing all", {}, 0, "game", true, true, true},
      {"muted chat while viewing all", {"chat"}, 0, "chat", true, false, false},
      {"all muted silences everything", {"all"}, 1, "chat", true, false, false},
      {"muted viewed buffer shows nothing", {"game"}, 2, "game", true, false, false},
      {"muted view, other buffer speaks", {"chat"}, 1, "misc", true, false, true},
      {"speak flag off", {}, 0, "misc", false, true, false},
      {"alias matches view", {}, 1, "chats", true, true, true},
  };
  for (const auto& c : cases) {
    auto buffers = window_buffers();
    for (const char* m : c.muted) buffers.toggle_mute(m);
    for (int i = 0; i < c.view_steps; ++i) buffers.next_buffer();
    const auto decision = buffers.history_decision(c.message_buffer, c.speak_flag);
    EXPECT_EQ(decision.show, c.show) << c.name;
    EXPECT_EQ(decision.speak, c.speak) << c.name;
  }
}

TEST(BufferSystem, MuteToggleAndClearing) {
  auto buffers = window_buffers();
  buffers.toggle_mute("chats");
  EXPECT_TRUE(buffers.is_muted("chat"));
  EXPECT_TRUE(buffers.is_effectively_muted("chat"));
  EXPECT_FALSE(buffers.is_effectively_muted("game"));
  buffers.toggle_mute("chat");
  EXPECT_FALSE(buffers.is_muted("chat"));
  buffers.mute("not-yet");  // takes effect once the buffer exists
  buffers.add_item("not-yet", "x");
  EXPECT_TRUE(buffers.is_muted("not-yet"));
  buffers.add_item("misc", "y");
  buffers.clear_buffer("misc");
  EXPECT_TRUE(buffers.messages("misc").empty());
  EXPECT_EQ(buffers.messages("all").size(), 2u);
  buffers.clear_all_buffers();
  EXPECT_TRUE(buffers.messages("all").empty());
  BufferSystem none;
  EXPECT_EQ(none.get_current_buffer_name(), "");
  EXPECT_EQ(none.get_buffer_info().count, 0u);
  EXPECT_EQ(none.get_current_item(), nullptr);
  none.add_item("misc", "no all buffer");  // "all" does not exist: only misc gets it
  EXPECT_EQ(none.messages("misc").size(), 1u);
  EXPECT_TRUE(none.messages("all").empty());
}

}  // namespace
