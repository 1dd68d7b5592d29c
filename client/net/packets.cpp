#include "client/net/packets.hpp"

#include "client/identity/identity.hpp"

namespace corvanta::packets {
namespace {

Json typed(std::string_view type) {
  Json packet = Json::object();
  packet["type"] = std::string(type);
  return packet;
}

// The client metadata, then the type: the opening of every authentication packet.
Json with_metadata(std::string_view type) {
  Json packet = identity::client_auth_metadata();
  packet["type"] = std::string(type);
  return packet;
}

std::string str(std::string_view text) { return std::string(text); }

}  // namespace

Json bare(std::string_view type) { return typed(type); }

Json authorize(std::string_view username, std::string_view password, std::string_view version) {
  Json packet = with_metadata("authorize");
  packet["username"] = str(username);
  packet["password"] = str(password);
  packet["version"] = str(version);
  return packet;
}

Json menu(long long selection, const std::optional<Json>& menu_id, const std::optional<Json>& selection_id) {
  Json packet = typed("menu");
  packet["selection"] = selection;
  if (menu_id) packet["menu_id"] = *menu_id;
  if (selection_id) packet["selection_id"] = *selection_id;
  return packet;
}

Json menu_activation(long long selection, const Json& current_menu_id, const Json& row_id) {
  std::optional<Json> menu_id;
  if (current_menu_id.is_string() && !current_menu_id.get_ref<const std::string&>().empty()) menu_id = current_menu_id;
  std::optional<Json> selection_id;
  if (!row_id.is_null()) selection_id = row_id;
  return menu(selection, menu_id, selection_id);
}

Json menu_last_option(long long row_count, const Json& current_menu_id, const Json& row_id) {
  std::optional<Json> selection_id;
  if (!row_id.is_null()) selection_id = row_id;
  return menu(row_count, current_menu_id.is_string() ? current_menu_id : Json(nullptr), selection_id);
}

Json keybind(std::string_view key, bool control, bool alt, bool shift, const Json& menu_id,
             std::optional<long long> menu_index, const Json& menu_item_id) {
  Json packet = typed("keybind");
  packet["key"] = str(key);
  packet["control"] = control;
  packet["alt"] = alt;
  packet["shift"] = shift;
  packet["menu_id"] = menu_id;
  packet["menu_index"] = menu_index ? Json(*menu_index) : Json(nullptr);
  packet["menu_item_id"] = menu_index ? menu_item_id : Json(nullptr);
  return packet;
}

Json escape(const Json& menu_id) {
  Json packet = typed("escape");
  packet["menu_id"] = menu_id;
  return packet;
}

Json editbox(std::string_view text, const std::optional<std::string>& input_id) {
  Json packet = typed("editbox");
  packet["text"] = str(text);
  if (input_id) packet["input_id"] = *input_id;
  return packet;
}

Json chat(std::string_view convo, std::string_view message) {
  Json packet = typed("chat");
  packet["convo"] = str(convo);
  packet["message"] = str(message);
  return packet;
}

Json slash_command(std::string_view command, std::string_view args) {
  Json packet = typed("slash_command");
  packet["command"] = str(command);
  packet["args"] = str(args);
  return packet;
}

Json admins_cmd() { return typed("admins_cmd"); }

Json broadcast_cmd(std::string_view message) {
  Json packet = typed("broadcast_cmd");
  packet["message"] = str(message);
  return packet;
}

Json set_table_visibility_cmd(std::optional<bool> state) {
  Json packet = typed("set_table_visibility_cmd");
  packet["state"] = state ? Json(*state) : Json(nullptr);
  return packet;
}

Json check_table_visibility_cmd() { return typed("check_table_visibility_cmd"); }

Json set_table_pw_cmd(std::string_view password) {
  Json packet = typed("set_table_pw_cmd");
  packet["password"] = str(password);
  return packet;
}

Json remove_table_pw_cmd() { return typed("remove_table_pw_cmd"); }
Json check_table_pw_cmd() { return typed("check_table_pw_cmd"); }

Json ping() { return typed("ping"); }
Json list_online() { return typed("list_online"); }
Json list_online_with_games() { return typed("list_online_with_games"); }
Json open_friends_hub() { return typed("open_friends_hub"); }
Json open_admin_menu() { return typed("open_admin_menu"); }
Json open_options() { return typed("open_options"); }

Json set_preference(std::string_view key, const Json& value) {
  Json packet = typed("set_preference");
  packet["key"] = str(key);
  packet["value"] = value;
  return packet;
}

Json client_options(const Json& options) {
  Json packet = typed("client_options");
  packet["options"] = options.is_object() ? options : Json::object();
  return packet;
}

Json audio_input_devices(const std::vector<AudioInputDevice>& devices) {
  Json packet = typed("audio_input_devices");
  Json list = Json::array();
  for (const auto& device : devices) {
    Json entry = Json::object();
    entry["id"] = device.id;
    entry["name"] = device.name;
    list.push_back(std::move(entry));
  }
  packet["devices"] = std::move(list);
  return packet;
}

Json voice_join(std::string_view context_id) {
  Json packet = typed("voice_join");
  packet["scope"] = "table";
  packet["context_id"] = str(context_id);
  return packet;
}

Json voice_leave(std::string_view scope, std::string_view context_id) {
  Json packet = typed("voice_leave");
  packet["scope"] = str(scope);
  packet["context_id"] = str(context_id);
  return packet;
}

Json voice_presence(std::string_view state, std::string_view scope, std::string_view context_id) {
  Json packet = typed("voice_presence");
  packet["state"] = str(state);
  packet["scope"] = str(scope);
  packet["context_id"] = str(context_id);
  return packet;
}

Json register_account(std::string_view username, std::string_view password, std::string_view email,
                      std::string_view locale) {
  Json packet = with_metadata("register");
  packet["username"] = values::trim(username);
  packet["password"] = str(password);
  packet["email"] = values::trim(email);
  packet["locale"] = str(locale);
  return packet;
}

Json request_password_reset(std::string_view email, std::string_view locale) {
  Json packet = with_metadata("request_password_reset");
  packet["email"] = values::trim(email);
  packet["locale"] = str(locale);
  return packet;
}

Json submit_reset_code(std::string_view email, std::string_view code, std::string_view new_password,
                       std::string_view locale) {
  Json packet = with_metadata("submit_reset_code");
  packet["email"] = values::trim(email);
  packet["code"] = values::trim(code);
  packet["new_password"] = str(new_password);
  packet["locale"] = str(locale);
  return packet;
}

}  // namespace corvanta::packets
