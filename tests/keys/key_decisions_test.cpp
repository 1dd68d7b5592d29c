#include "client/keys/key_decisions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta::keys {
namespace {

using namespace std::chrono_literals;

KeyPress key(Key which) { return {which, 0, false, false, false}; }
KeyPress letter(char upper) { return {Key::letter, upper, false, false, false}; }
KeyPress digit(char value) { return {Key::digit, value, false, false, false}; }
KeyPress with_control(KeyPress press) { return press.control = true, press; }
KeyPress with_alt(KeyPress press) { return press.alt = true, press; }
KeyPress with_shift(KeyPress press) { return press.shift = true, press; }

// The ordinary case: the menu list of a connected window in list mode, a menu with
// rows, type-ahead on and the default Escape behaviour.
HookState playing() {
  HookState state;
  state.connected = true;
  return state;
}
HookState offline() { return HookState{}; }
HookState with_focus(Focus focus) {
  HookState state = playing();
  state.focus = focus;
  return state;
}
HookState in_edit_mode() {
  HookState state = playing();
  state.edit_mode = true;
  return state;
}
HookState empty_menu(HookState state = playing()) {
  state.menu_empty = true;
  return state;
}
HookState type_ahead_off(HookState state = playing()) {
  state.type_ahead = false;
  return state;
}
HookState escaping(EscapeBehavior behavior, HookState state = playing()) {
  state.escape = behavior;
  return state;
}
HookState in_main_menu(HookState state = playing()) {
  state.main_menu = true;
  return state;
}

HookDecision sent(const std::string& name) { return {HookAction::send_keybind, name}; }
const HookDecision passed{HookAction::pass_on, {}};
const HookDecision consumed{HookAction::consume, {}};
const HookDecision last_row{HookAction::select_last_option, {}};
const HookDecision escape_packet{HookAction::send_escape, {}};

struct HookCase {
  const char* what;
  KeyPress press;
  HookState state;
  HookDecision expected;
};

TEST(KeyHook, DecidesEveryKeyByTheRulesInTheirOrder) {
  const std::vector<HookCase> cases = {
      // Where the focus is.
      {"F1 in the chat input types", key(Key::f1), with_focus(Focus::text_field), passed},
      {"Space in the history", key(Key::space), with_focus(Focus::text_field), passed},
      {"Escape in edit mode goes to the edit field", key(Key::escape), in_edit_mode(), passed},
      {"F1 on a voice button", key(Key::f1), with_focus(Focus::elsewhere), passed},
      {"a letter on a voice button", with_shift(letter('Q')), with_focus(Focus::elsewhere), passed},
      // Arrows.
      {"Down moves the selection", key(Key::down), playing(), passed},
      {"Shift+Down", with_shift(key(Key::down)), playing(), sent("down")},
      {"Control+Left", with_control(key(Key::left)), playing(), sent("left")},
      {"Alt+Right", with_alt(key(Key::right)), playing(), sent("right")},
      {"Down on an empty menu", key(Key::down), empty_menu(), sent("down")},
      {"Up on an empty menu", key(Key::up), empty_menu(), sent("up")},
      {"Down on an empty menu offline", key(Key::down), empty_menu(offline()), passed},
      // Function keys.
      {"F1", key(Key::f1), playing(), sent("f1")},
      {"Shift+F3", with_shift(key(Key::f3)), playing(), sent("f3")},
      {"F2 goes to its shortcut", key(Key::f2), playing(), passed},
      {"Shift+F2 goes to its shortcut", with_shift(key(Key::f2)), playing(), passed},
      {"F4 goes to its shortcut", key(Key::f4), playing(), passed},
      {"F6 is no game key", key(Key::other), playing(), passed},
      {"F1 offline", key(Key::f1), offline(), passed},
      // Space and Enter.
      {"Space", key(Key::space), playing(), sent("space")},
      {"Space with type-ahead off", key(Key::space), type_ahead_off(), sent("space")},
      {"Space offline", key(Key::space), offline(), passed},
      {"Enter activates the row", key(Key::enter), playing(), passed},
      {"Control+Enter", with_control(key(Key::enter)), playing(), sent("enter")},
      {"Shift+Enter", with_shift(key(Key::enter)), playing(), sent("enter")},
      // Letters and digits.
      {"a letter searches", letter('Q'), playing(), passed},
      {"Shift+letter", with_shift(letter('Q')), playing(), sent("q")},
      {"Control+letter", with_control(letter('K')), playing(), sent("k")},
      {"Alt+letter outside the shortcuts", with_alt(letter('X')), playing(), sent("x")},
      {"Alt+P pings", with_alt(letter('P')), playing(), passed},
      {"Alt+Shift+A opens the administration", with_shift(with_alt(letter('A'))), playing(), passed},
      {"Alt+O with type-ahead off", with_alt(letter('O')), type_ahead_off(), passed},
      {"a letter with type-ahead off", letter('Q'), type_ahead_off(), sent("q")},
      {"a digit with type-ahead off", digit('7'), type_ahead_off(), sent("7")},
      {"a digit searches", digit('7'), playing(), passed},
      {"Shift+digit", with_shift(digit('3')), playing(), sent("3")},
      {"a letter with type-ahead off, offline", letter('Q'), type_ahead_off(offline()), passed},
      // Escape and Backspace.
      {"Escape", key(Key::escape), playing(), sent("escape")},
      {"Shift+Escape", with_shift(key(Key::escape)), playing(), sent("escape")},
      {"Backspace", key(Key::backspace), playing(), sent("escape")},
      {"Escape offline", key(Key::escape), offline(), passed},
      {"Escape in the main menu", key(Key::escape), in_main_menu(), sent("escape")},
      {"Backspace in the main menu", key(Key::backspace), in_main_menu(), passed},
      {"Backspace in the main menu, last row", key(Key::backspace),
       in_main_menu(escaping(EscapeBehavior::select_last_option)), passed},
      {"Control+Backspace", with_control(key(Key::backspace)), playing(), sent("backspace")},
      {"Control+Backspace in the main menu", with_control(key(Key::backspace)), in_main_menu(), sent("backspace")},
      {"Control+Backspace with the last-row behaviour", with_control(key(Key::backspace)),
       escaping(EscapeBehavior::select_last_option), sent("backspace")},
      {"Escape chooses the last row", key(Key::escape), escaping(EscapeBehavior::select_last_option), last_row},
      {"Backspace chooses the last row", key(Key::backspace), escaping(EscapeBehavior::select_last_option), last_row},
      {"Escape on an empty menu with the last-row behaviour", key(Key::escape),
       escaping(EscapeBehavior::select_last_option, empty_menu()), consumed},
      {"Escape with the last-row behaviour offline", key(Key::escape),
       escaping(EscapeBehavior::select_last_option, offline()), consumed},
      {"Escape as an escape event", key(Key::escape), escaping(EscapeBehavior::escape_event), escape_packet},
      {"Backspace as an escape event", key(Key::backspace), escaping(EscapeBehavior::escape_event), escape_packet},
      {"an escape event offline", key(Key::escape), escaping(EscapeBehavior::escape_event, offline()), consumed},
      {"an escape event on an empty menu", key(Key::escape), escaping(EscapeBehavior::escape_event, empty_menu()),
       escape_packet},
      // Everything else.
      {"Tab", key(Key::other), playing(), passed},
  };
  for (const HookCase& c : cases) {
    const HookDecision decided = decide_key(c.press, c.state);
    EXPECT_EQ(decided.action, c.expected.action) << c.what;
    EXPECT_EQ(decided.key_name, c.expected.key_name) << c.what;
  }
}

TEST(KeyHook, EscapeBehaviourTextsOtherThanTheTwoKnownAreTheDefault) {
  EXPECT_EQ(escape_behavior_from("select_last_option"), EscapeBehavior::select_last_option);
  EXPECT_EQ(escape_behavior_from("escape_event"), EscapeBehavior::escape_event);
  for (const char* text : {"keybind", "", "Escape_Event", "select_last_option "}) {
    EXPECT_EQ(escape_behavior_from(text), EscapeBehavior::keybind) << text;
  }
}

struct ShortcutCase {
  MenuShortcut shortcut;
  bool connected;
  Json menu_id;
  bool allowed;
};

TEST(MenuShortcuts, AreSuppressedOfflineAndInTheirOwnMenus) {
  const std::vector<ShortcutCase> cases = {
      {MenuShortcut::list_online, true, "online_users", true},  // F2 always asks again
      {MenuShortcut::list_online, false, "main_menu", false},
      {MenuShortcut::list_online_with_games, true, "online_users", false},
      {MenuShortcut::list_online_with_games, true, "main_menu", true},
      {MenuShortcut::friends_hub, true, "friends_list_menu", false},
      {MenuShortcut::friends_hub, true, "friend_request_actions_menu", false},
      {MenuShortcut::friends_hub, true, "options_menu", true},
      {MenuShortcut::admin_menu, true, "pending_user_actions_menu", false},
      {MenuShortcut::admin_menu, true, "ban_menu", false},
      {MenuShortcut::admin_menu, true, "friends_hub_menu", true},
      {MenuShortcut::options, true, "options_notifications_submenu", false},
      {MenuShortcut::options, true, "audio_input_device_menu", false},
      {MenuShortcut::options, true, "Options_Menu", true},  // ids compare exactly
      {MenuShortcut::options, true, nullptr, true},         // no menu shown
      {MenuShortcut::options, true, 7, true},
      {MenuShortcut::options, false, nullptr, false},
  };
  for (const ShortcutCase& c : cases) {
    EXPECT_EQ(menu_shortcut_allowed(c.shortcut, c.connected, c.menu_id), c.allowed)
        << static_cast<int>(c.shortcut) << " in " << c.menu_id.dump();
  }
}

TEST(MenuShortcuts, SuppressingSetsHaveTheirSizes) {
  EXPECT_EQ(suppressing_menu_ids(MenuShortcut::list_online).size(), 0u);
  EXPECT_EQ(suppressing_menu_ids(MenuShortcut::list_online_with_games).size(), 1u);
  EXPECT_EQ(suppressing_menu_ids(MenuShortcut::friends_hub).size(), 6u);
  EXPECT_EQ(suppressing_menu_ids(MenuShortcut::admin_menu).size(), 29u);
  EXPECT_EQ(suppressing_menu_ids(MenuShortcut::options).size(), 16u);
}

TEST(Ping, DropsTheFractionOfAMillisecond) {
  EXPECT_EQ(ping_milliseconds(83600us), 83);
  EXPECT_EQ(ping_milliseconds(999us), 0);
  EXPECT_EQ(ping_milliseconds(1s), 1000);
  EXPECT_EQ(ping_milliseconds(0ns), 0);
}

}  // namespace
}  // namespace corvanta::keys
