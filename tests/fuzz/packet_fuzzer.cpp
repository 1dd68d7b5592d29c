// Bytes from the server as one message: read as JSON, then dispatched to a handler
// that reads the fields the way the window's handlers do. Nothing may crash, hang
// or throw, whatever the bytes.

#include "client/core/json_text.hpp"
#include "client/core/values.hpp"
#include "client/net/packet_handler.hpp"
#include "client/net/server_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using corvanta::Json;
namespace values = corvanta::values;

class FieldReadingHandler final : public corvanta::PacketHandler {
 public:
  bool accepts_packets() const override { return true; }
  void on_server_speak(const Json& p) override {
    touch(values::string_or(p, "text"));
    touch(values::string_or(p, "buffer", "misc"));
    flag(values::flag(p, "muted", false));
  }
  void on_server_menu(const Json& p) override {
    const Json& items = values::member(p, "items");
    if (items.is_array()) {
      for (const auto& item : items) {
        touch(item.is_object() ? values::string_or(item, "text") : values::text(item));
        touch(values::text(values::member(item, "id")));
      }
    }
    number(values::whole(values::member(p, "position")));
    number(values::bounded_whole(values::member(p, "grid_width"), 1, 1000, 1));
  }
  void on_server_request_input(const Json& p) override {
    touch(values::string_or(p, "input_id"));
    number(values::whole(values::member(p, "max_length")));
  }
  void on_authorize_success(const Json& p) override {
    const Json& preferences = values::member(p, "preferences");
    number(values::bounded_whole(values::member(preferences, "sound_volume"), 10, 100, 100));
    touch(values::text(values::member(p, "update_info")));
  }
  void on_receive_chat(const Json& p) override { touch(values::string_or(p, "message")); }
  void on_update_preference(const Json& p) override { touch(values::text(values::member(p, "value"))); }
  void on_server_game_list(const Json& p) override { touch(values::text(values::member(p, "games"))); }

  std::size_t seen = 0;

 private:
  void touch(const std::string& text) { seen += text.size(); }
  void flag(bool on) { seen += on ? 1 : 0; }
  template <class T>
  void number(const T& value) {
    seen += value ? 1 : 0;
  }
  void number(long long value) { seen += static_cast<std::size_t>(value & 1); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  // Read as the connection reads it, depth bound included.
  const auto read = corvanta::net::read_server_message(message);
  if (!read.packet) return 0;
  const auto& packet = read.packet;
  FieldReadingHandler handler;
  corvanta::dispatch_packet(handler, *packet);
  // What we write back must stay one line of ASCII.
  const std::string text = corvanta::json_text::packet(*packet);
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\n') __builtin_trap();
  }
  return 0;
}
