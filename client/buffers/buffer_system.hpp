#pragma once
// Named message buffers (all, chat, game, system, misc and whatever the server names),
// reading positions counted back from the newest message, and the muted set.
// Thread: owned by the main window; user-interface thread only.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

struct HistoryMessage {
  std::string text;
};

// What adding a message does besides storing it.
struct HistoryDecision {
  bool show = false;   // append it to the history control
  bool speak = false;  // say it, queued behind what is being said
};

struct BufferInfo {
  std::string name;
  std::size_t count = 0;
  std::size_t position = 0;
};

class BufferSystem {
 public:
  // Canonical name of a buffer: aliases ("chats") become their buffer, others stay.
  static std::string normalize_buffer_name(std::string_view name);

  void create_buffer(std::string_view name);
  // Appends to the buffer (made when missing) and the same message to "all", unless
  // the buffer is "all" or "all" does not exist.
  void add_item(std::string_view buffer, std::string text);

  void next_buffer();
  void previous_buffer();
  void first_buffer();
  void last_buffer();
  std::string get_current_buffer_name() const;

  // "older", "newer", "oldest" or "newest"; any other direction changes nothing.
  void move_in_buffer(std::string_view direction);
  std::shared_ptr<const HistoryMessage> get_current_item() const;
  BufferInfo get_buffer_info() const;
  // Every message of the buffer, oldest first.
  const std::vector<std::shared_ptr<const HistoryMessage>>& messages(std::string_view name) const;

  void toggle_mute(std::string_view name);
  void mute(std::string_view name);
  bool is_muted(std::string_view name) const;
  bool is_effectively_muted(std::string_view name) const;
  static bool should_show_message(std::string_view viewed, std::string_view message_buffer);
  std::set<std::string> get_muted_buffers() const { return muted_buffers_; }

  // Shown when neither "all" nor its buffer is muted, the viewed buffer is not muted,
  // and the viewed buffer is "all" or its own; spoken when asked and not effectively muted.
  HistoryDecision history_decision(std::string_view message_buffer, bool speak_flag) const;

  void clear_buffer(std::string_view name);
  void clear_all_buffers();

  const std::vector<std::string>& buffer_order() const { return buffer_order_; }
  std::size_t current_buffer_index() const { return current_buffer_index_; }

 private:
  std::map<std::string, std::vector<std::shared_ptr<const HistoryMessage>>, std::less<>> buffers_;
  std::vector<std::string> buffer_order_;
  std::size_t current_buffer_index_ = 0;
  std::map<std::string, std::size_t, std::less<>> buffer_positions_;
  std::set<std::string> muted_buffers_;
};

}  // namespace corvanta
