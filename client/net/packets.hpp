#pragma once
// Builders for every packet the client sends, members in the order the server
// expects (client metadata first where a packet carries it). Write them with
// json_text::packet for the wire.
// No wxWidgets here.
// Thread: stateless; callable from any thread.

#include "client/core/values.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::packets {

// A packet with nothing but its type.
Json bare(std::string_view type);

// First packet of every main connection and of the login check.
Json authorize(std::string_view username, std::string_view password, std::string_view version);

// A menu answer. `menu_id` and `selection_id` are left out when absent; a present
// null is written as null.
Json menu(long long selection, const std::optional<Json>& menu_id, const std::optional<Json>& selection_id);
// The activated row (1-based `selection`): `menu_id` only when it is a non-empty
// text, `selection_id` only when the row id is not null.
Json menu_activation(long long selection, const Json& current_menu_id, const Json& row_id);
// Escape or Backspace choosing the last of `row_count` rows: `menu_id` always
// present (null when the menu has no id), `selection_id` when the row id is not null.
Json menu_last_option(long long row_count, const Json& current_menu_id, const Json& row_id);

// A key the server handles. `menu_id` is written as given (null when the menu has
// no id); `menu_index` is 1-based, null when no row is selected; `menu_item_id` is
// the selected row's id as given, and null whenever no row is selected.
Json keybind(std::string_view key, bool control, bool alt, bool shift, const Json& menu_id,
             std::optional<long long> menu_index, const Json& menu_item_id);

// Escape where the server wants to know, or a cancelled input; `menu_id` is a text or null.
Json escape(const Json& menu_id);

// The answer to an input request; `input_id` is left out when the request had none.
Json editbox(std::string_view text, const std::optional<std::string>& input_id);

// A chat line; `convo` is "local" or "global".
Json chat(std::string_view convo, std::string_view message);

// A slash command the client does not know itself.
Json slash_command(std::string_view command, std::string_view args);

// Slash commands with their own packet types.
Json admins_cmd();
Json broadcast_cmd(std::string_view message);
Json set_table_visibility_cmd(std::optional<bool> state);  // absent state is written as null
Json check_table_visibility_cmd();
Json set_table_pw_cmd(std::string_view password);
Json remove_table_pw_cmd();
Json check_table_pw_cmd();

// Packets of the keyboard commands that carry only their type.
Json ping();
Json list_online();
Json list_online_with_games();
Json open_friends_hub();
Json open_admin_menu();
Json open_options();

// One client option changed here.
Json set_preference(std::string_view key, const Json& value);
// The whole client options tree (an empty object when `options` is not one).
Json client_options(const Json& options);

struct AudioInputDevice {
  std::string id;    // the stable device id
  std::string name;  // its display name
};
Json audio_input_devices(const std::vector<AudioInputDevice>& devices);

// Voice chat of the current table.
Json voice_join(std::string_view context_id);
Json voice_leave(std::string_view scope = "table", std::string_view context_id = "");
Json voice_presence(std::string_view state, std::string_view scope = "table", std::string_view context_id = "");

// One-shot requests; each opens with the client metadata. User names, e-mail
// addresses and reset codes are sent with surrounding white space removed;
// passwords exactly as typed.
Json register_account(std::string_view username, std::string_view password, std::string_view email,
                      std::string_view locale);
Json request_password_reset(std::string_view email, std::string_view locale);
Json submit_reset_code(std::string_view email, std::string_view code, std::string_view new_password,
                       std::string_view locale);

}  // namespace corvanta::packets
