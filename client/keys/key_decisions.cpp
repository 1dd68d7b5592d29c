#include "client/keys/key_decisions.hpp"

#include <algorithm>
#include <array>

namespace corvanta::keys {
namespace {

constexpr std::array<std::string_view, 6> kFriendsMenuIds{"friends_hub_menu",          "friends_list_menu",
                                                          "friend_actions_menu",       "friend_requests_menu",
                                                          "send_friend_request_input", "friend_request_actions_menu"};

constexpr std::array<std::string_view, 29> kAdminMenuIds{"ban_menu",
                                                         "kick_menu",
                                                         "mute_menu",
                                                         "admin_menu",
                                                         "unban_menu",
                                                         "unmute_menu",
                                                         "view_motd_menu",
                                                         "ban_reason_menu",
                                                         "admin_motd_input",
                                                         "manage_motd_menu",
                                                         "mute_reason_menu",
                                                         "ban_duration_menu",
                                                         "demote_admin_menu",
                                                         "kick_confirm_menu",
                                                         "mute_duration_menu",
                                                         "promote_admin_menu",
                                                         "smtp_setting_input",
                                                         "smtp_settings_menu",
                                                         "demote_confirm_menu",
                                                         "promote_confirm_menu",
                                                         "smtp_encryption_menu",
                                                         "account_approval_menu",
                                                         "admin_broadcast_input",
                                                         "broadcast_choice_menu",
                                                         "ban_custom_reason_input",
                                                         "admin_motd_version_input",
                                                         "mute_custom_reason_input",
                                                         "admin_target_search_input",
                                                         "pending_user_actions_menu"};

constexpr std::array<std::string_view, 16> kOptionsMenuIds{"options_menu",
                                                           "language_menu",
                                                           "speech_rate_input",
                                                           "options_game_submenu",
                                                           "speech_settings_menu",
                                                           "voice_selection_menu",
                                                           "mobile_tts_rate_input",
                                                           "options_audio_submenu",
                                                           "volume_selection_menu",
                                                           "mobile_tts_engine_menu",
                                                           "audio_input_device_menu",
                                                           "dice_keeping_style_menu",
                                                           "mobile_speech_settings_menu",
                                                           "mobile_voice_selection_menu",
                                                           "options_accessibility_submenu",
                                                           "options_notifications_submenu"};

constexpr std::array<std::string_view, 1> kOnlineUsersMenuIds{"online_users"};

// Alt with these letters belongs to the window's shortcuts, never to the game.
constexpr std::string_view kShortcutLetters = "PMCVHFAO";

HookDecision pass_on() { return {HookAction::pass_on, {}}; }
HookDecision consume() { return {HookAction::consume, {}}; }

// The name the hook gives the key; nothing when the key goes on as it is.
std::optional<std::string> key_name(const KeyPress& press, const HookState& state) {
  switch (press.key) {
    case Key::up:
      return state.menu_empty || press.modified() ? std::optional<std::string>("up") : std::nullopt;
    case Key::down:
      return state.menu_empty || press.modified() ? std::optional<std::string>("down") : std::nullopt;
    case Key::left:
      return state.menu_empty || press.modified() ? std::optional<std::string>("left") : std::nullopt;
    case Key::right:
      return state.menu_empty || press.modified() ? std::optional<std::string>("right") : std::nullopt;
    case Key::f1:
      return "f1";
    case Key::f3:
      return "f3";
    case Key::space:
      return "space";
    case Key::enter:
      // A plain Enter activates the row in the list.
      return press.modified() ? std::optional<std::string>("enter") : std::nullopt;
    case Key::letter:
      if (press.alt && kShortcutLetters.find(press.character) != std::string_view::npos) return std::nullopt;
      return std::string(1, static_cast<char>(press.character - 'A' + 'a'));
    case Key::digit:
      return std::string(1, press.character);
    default:
      return std::nullopt;
  }
}

// Names the server always gets while connected, whatever the type-ahead.
bool is_function_key_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> names{"f1",    "f3", "escape", "space", "backspace",
                                                          "enter", "up", "down",   "left",  "right"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

HookDecision send_if_wanted(const std::string& name, const KeyPress& press, const HookState& state) {
  if (!state.connected) return pass_on();
  if (!is_function_key_name(name) && state.type_ahead && !press.modified()) return pass_on();
  return {HookAction::send_keybind, name};
}

}  // namespace

EscapeBehavior escape_behavior_from(std::string_view text) {
  if (text == "select_last_option") return EscapeBehavior::select_last_option;
  if (text == "escape_event") return EscapeBehavior::escape_event;
  return EscapeBehavior::keybind;
}

HookDecision decide_key(const KeyPress& press, const HookState& state) {
  if (state.focus == Focus::text_field || state.edit_mode) return pass_on();
  if (state.focus != Focus::menu_list) return pass_on();
  if (press.key == Key::f2 || press.key == Key::f4) return pass_on();  // their accelerators
  if (press.key == Key::backspace && press.control) return send_if_wanted("backspace", press, state);
  if (press.key == Key::escape || press.key == Key::backspace) {
    if (press.key == Key::backspace && state.main_menu) return pass_on();
    switch (state.escape) {
      case EscapeBehavior::select_last_option:
        if (state.connected && !state.menu_empty) return {HookAction::select_last_option, {}};
        return consume();
      case EscapeBehavior::escape_event:
        if (state.connected) return {HookAction::send_escape, {}};
        return consume();
      case EscapeBehavior::keybind:
        return send_if_wanted("escape", press, state);
    }
  }
  const std::optional<std::string> name = key_name(press, state);
  if (!name) return pass_on();
  return send_if_wanted(*name, press, state);
}

std::span<const std::string_view> suppressing_menu_ids(MenuShortcut shortcut) {
  switch (shortcut) {
    case MenuShortcut::list_online:
      return {};
    case MenuShortcut::list_online_with_games:
      return kOnlineUsersMenuIds;
    case MenuShortcut::friends_hub:
      return kFriendsMenuIds;
    case MenuShortcut::admin_menu:
      return kAdminMenuIds;
    case MenuShortcut::options:
      return kOptionsMenuIds;
  }
  return {};
}

bool menu_shortcut_allowed(MenuShortcut shortcut, bool connected, const Json& current_menu_id) {
  if (!connected) return false;
  if (!current_menu_id.is_string()) return true;
  const auto& shown = current_menu_id.get_ref<const std::string&>();
  const auto ids = suppressing_menu_ids(shortcut);
  return std::find(ids.begin(), ids.end(), shown) == ids.end();
}

long long ping_milliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace corvanta::keys
