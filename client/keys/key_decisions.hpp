#pragma once
// What the main window does with a key before the focused control sees it, and when
// the shortcuts that ask the server for a global menu may act. The window reads the
// key event and its own state into these types and carries out the decision; the
// rules themselves live here, without wxWidgets, so they are tested on their own.
// Thread: any (pure functions).

#include "client/core/values.hpp"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanta::keys {

// The keys the hook tells apart; every other key is `other`.
enum class Key { up, down, left, right, f1, f2, f3, f4, escape, backspace, space, enter, letter, digit, other };

struct KeyPress {
  Key key = Key::other;
  char character = 0;  // for `letter` the upper-case letter, for `digit` the digit
  bool control = false;
  bool alt = false;
  bool shift = false;

  bool modified() const { return control || alt || shift; }
};

// Where the keyboard focus is when the key arrives.
enum class Focus { menu_list, text_field, elsewhere };

// The shown menu's `escape_behavior`.
enum class EscapeBehavior { keybind, select_last_option, escape_event };
EscapeBehavior escape_behavior_from(std::string_view text);

struct HookState {
  Focus focus = Focus::menu_list;
  bool edit_mode = false;
  bool menu_empty = false;
  bool type_ahead = true;
  EscapeBehavior escape = EscapeBehavior::keybind;
  bool main_menu = false;  // the shown menu is "main_menu"
  bool connected = false;
};

enum class HookAction {
  pass_on,             // the key goes on to the accelerators and the focused control
  consume,             // the key ends here and nothing is sent
  send_keybind,        // a `keybind` packet with `key_name`
  select_last_option,  // the menu enter sound and the `menu` packet for the last row
  send_escape,         // an `escape` packet with the shown menu's id
};

struct HookDecision {
  HookAction action = HookAction::pass_on;
  std::string key_name;  // for send_keybind

  bool operator==(const HookDecision&) const = default;
};

// The frame's key hook: every rule in its order.
HookDecision decide_key(const KeyPress& press, const HookState& state);

// The shortcuts that ask the server for a menu.
enum class MenuShortcut { list_online, list_online_with_games, friends_hub, admin_menu, options };

// Whether the shortcut acts: connected, and the shown menu (null when none) is not
// one of the menus that suppress it.
bool menu_shortcut_allowed(MenuShortcut shortcut, bool connected, const Json& current_menu_id);

// The ids that suppress a shortcut; empty for F2, which always asks again.
std::span<const std::string_view> suppressing_menu_ids(MenuShortcut shortcut);

// A ping's round trip in whole milliseconds, the fraction dropped.
long long ping_milliseconds(std::chrono::steady_clock::duration elapsed);

}  // namespace corvanta::keys
