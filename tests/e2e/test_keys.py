#!/usr/bin/python3
"""Playing from the keyboard on the real client: X key events typed into the window,
the packets they send to a scripted server, and what the window says and where the
focus goes. Each test is one client run; the cases of a test are a table."""

import json
import os
import re

import pyatspi

from harness import ClientRun, Game, GameServer, descendants, main, role_of, showing, wait_until

from demo_server import DemoGame  # noqa: E402 (the harness puts the demo server on the path)

ROWS = [{"text": "Alpha", "id": "a"}, {"text": "Bravo", "id": "b"}, {"text": "Quebec", "id": "q"}]
BOARD = {"type": "menu", "menu_id": "board", "items": ROWS}


def keybind(key, menu_id="board", index=1, item="a", control=False, alt=False, shift=False):
    return {"type": "keybind", "key": key, "control": control, "alt": alt, "shift": shift,
            "menu_id": menu_id, "menu_index": index, "menu_item_id": item}


class KeysRun(ClientRun):
    def open_window(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        self.window = self.main_window()
        self.server.wait_for("authorize")
        return self.window

    def menu(self):
        return self.find(pyatspi.ROLE_TABLE, "Menu", within=self.window)

    def chat_input(self):
        return self.find(pyatspi.ROLE_TEXT, "Chat", within=self.window)

    def rows(self):
        return [node for node in descendants(self.menu()) if role_of(node) == pyatspi.ROLE_TABLE_CELL]

    def selected(self):
        for cell in self.rows():
            state = cell.getState()
            if state.contains(pyatspi.STATE_SELECTED):
                return cell.name
        return None

    def show(self, packet, focus=True):
        self.server.send(packet)
        texts = [item["text"] if isinstance(item, dict) else item for item in packet["items"]]
        wait_until(lambda: [cell.name for cell in self.rows()] == texts, "the rows %r" % texts)
        if focus:
            wait_until(lambda: self.focused(self.menu()), "the menu to have the focus")

    def sent_by(self, *keys):
        """The packets the keys sent: everything received before the ping that Alt+P
        sends afterwards (keys are handled and packets sent in order)."""
        start = len(self.server.seen())
        if keys:
            self.keys(*keys)
        self.keys("alt+p")
        self.server.wait_for("ping")
        return [packet for _, packet in self.server.seen()[start:] if packet["type"] != "ping"]

    def texts_spoken(self):
        return [line["text"] for line in self.spoken()]


class GameKeys(KeysRun):
    def test_game_keys_from_the_menu_become_keybind_packets(self):
        self.open_window()
        self.show(BOARD)
        cases = [
            # keys, packets sent, the selected row afterwards
            (["F1"], [keybind("f1")], "Alpha"),
            (["shift+Down"], [keybind("down", shift=True)], "Alpha"),
            (["Down"], [], "Bravo"),
            (["F3"], [keybind("f3", index=2, item="b")], "Bravo"),
            (["space"], [keybind("space", index=2, item="b")], "Bravo"),
            (["ctrl+Return"], [keybind("enter", index=2, item="b", control=True)], "Bravo"),
            (["alt+x"], [keybind("x", index=2, item="b", alt=True)], "Bravo"),
            (["shift+q"], [keybind("q", index=2, item="b", shift=True)], "Bravo"),
            (["q"], [], "Quebec"),  # type-ahead searches
            (["Escape"], [keybind("escape", index=3, item="q")], "Quebec"),
            (["BackSpace"], [keybind("escape", index=3, item="q")], "Quebec"),
            (["ctrl+BackSpace"], [keybind("backspace", index=3, item="q", control=True)], "Quebec"),
        ]
        for keys, expected, row in cases:
            self.assertEqual(self.sent_by(*keys), expected, "after %s" % keys)
            wait_until(lambda: self.selected() == row, "row %r after %s; now %r" % (row, keys, self.selected()))

        # Type-ahead off: letters and digits go to the server.
        self.show(dict(BOARD, menu_id="dice", multiletter_enabled=False))
        for keys, expected in [(["q"], [keybind("q", "dice")]), (["5"], [keybind("5", "dice")]),
                               (["space"], [keybind("space", "dice")])]:
            self.assertEqual(self.sent_by(*keys), expected, "with type-ahead off, %s" % keys)
        self.assertEqual(self.selected(), "Alpha", "no key moved or activated a row")

        # An empty menu: the arrows go to the server, with no row.
        self.show({"type": "menu", "menu_id": "waiting", "items": []}, focus=False)
        self.assertEqual(self.sent_by("Down"), [keybind("down", "waiting", None, None)])
        self.assertNotIn("menuenter.ogg", self.played(), "Space never activated a row")

    def test_the_three_escape_behaviours(self):
        self.open_window()
        five = [{"text": "Row %d" % n, "id": "r%d" % n} for n in range(1, 6)]
        self.show({"type": "menu", "menu_id": "main_menu", "items": ROWS})
        self.assertEqual(self.sent_by("BackSpace"), [], "Backspace does nothing in the main menu")
        self.assertEqual(self.sent_by("Escape"), [keybind("escape", "main_menu")])

        self.show({"type": "menu", "menu_id": "leave", "items": five, "escape_behavior": "select_last_option"})
        self.assertEqual(self.sent_by("Escape"),
                         [{"type": "menu", "menu_id": "leave", "selection": 5, "selection_id": "r5"}])
        wait_until(lambda: "menuenter.ogg" in self.played(), "the menu enter sound")

        self.show({"type": "menu", "menu_id": "cancel", "items": ROWS, "escape_behavior": "escape_event"})
        self.assertEqual(self.sent_by("Escape"), [{"type": "escape", "menu_id": "cancel"}])
        self.assertEqual(self.sent_by("BackSpace"), [{"type": "escape", "menu_id": "cancel"}])

        self.show({"type": "menu", "menu_id": "leave", "items": [], "escape_behavior": "select_last_option"},
                  focus=False)
        self.assertEqual(self.sent_by("Escape"), [], "an empty menu has no last row")

        # Offline the last row is not chosen: no sound, and the window stays.
        self.show({"type": "menu", "menu_id": "leave", "items": five, "escape_behavior": "select_last_option"})
        self.server.stop()
        self.wait_spoken("Connection lost. Attempting to reconnect...")
        entered = self.played().count("menuenter.ogg")
        self.keys("Escape")
        self.keys("Down")  # the list still takes keys after the Escape
        wait_until(lambda: self.selected() == "Row 2", "the list to move on")
        self.assertEqual(self.played().count("menuenter.ogg"), entered)
        self.server = GameServer(Game(), "127.0.0.1", self.port).start()


class Shortcuts(KeysRun):
    def test_global_menu_shortcuts_and_their_suppressing_menus(self):
        self.open_window()
        self.show({"type": "menu", "menu_id": "online_users", "items": ROWS})
        cases = [
            ("F2 in the online list asks again", ["F2"], [{"type": "list_online"}]),
            ("Shift+F2 there does nothing", ["shift+F2"], []),
        ]
        for what, keys, expected in cases:
            self.assertEqual(self.sent_by(*keys), expected, what)
        self.show({"type": "menu", "menu_id": "friends_list_menu", "items": ROWS})
        self.assertEqual(self.sent_by("alt+f"), [], "Alt+F in the friends list")
        self.assertEqual(self.sent_by("alt+shift+a"), [{"type": "open_admin_menu"}])
        self.assertEqual(self.sent_by("shift+F2"), [{"type": "list_online_with_games"}])
        self.show({"type": "menu", "menu_id": "main_menu", "items": ROWS})
        self.assertEqual(self.sent_by("alt+f"), [{"type": "open_friends_hub"}])

        # From the chat input the shortcut brings the focus back to the menu.
        self.keys("alt+c")
        wait_until(lambda: self.focused(self.chat_input()), "the chat input to have the focus")
        self.assertEqual(self.sent_by("F2"), [{"type": "list_online"}])
        wait_until(lambda: self.focused(self.menu()), "the menu to have the focus again")

        # In edit mode Alt+O asks for the options and the typing stays in the field.
        self.server.send({"type": "request_input", "input_id": "name", "prompt": "Your name"})
        field = self.find(pyatspi.ROLE_TEXT, "Your name", within=self.window)
        wait_until(lambda: self.focused(field), "the edit field to have the focus")
        sent = self.sent_by("alt+o")
        # The microphones are read afresh and reported first, for the server's options menu.
        self.assertEqual([packet["type"] for packet in sent], ["audio_input_devices", "open_options"])
        self.assertEqual(sent[1], {"type": "open_options"})
        self.assertTrue(self.focused(field), "the focus stays in the edit field")

    def test_focus_moves_and_ping(self):
        self.open_window()
        self.show(BOARD)
        for keys, control in [("alt+c", self.chat_input), ("alt+h", lambda: self.find(
                pyatspi.ROLE_TEXT, "History", within=self.window)), ("alt+m", self.menu)]:
            self.keys(keys)
            wait_until(lambda: self.focused(control()), "the focus after %s" % keys)

        self.keys("alt+p")
        self.server.wait_for("ping")
        self.server.send({"type": "pong"})
        wait_until(lambda: any(re.fullmatch(r"Ping: \d+ ms", text) for text in self.texts_spoken()),
                   "the ping result; spoken %r" % self.texts_spoken())
        self.assertEqual(self.played("ping"), ["pingstart.ogg", "pingstop.ogg"])
        # A second pong has no ping to answer.
        self.server.send({"type": "pong"})
        self.server.send({"type": "speak", "text": "after the pong"})
        self.wait_spoken("after the pong")
        self.assertEqual(len([t for t in self.texts_spoken() if t.startswith("Ping: ")]), 1)


class Buffers(KeysRun):
    def test_buffer_keys_act_in_the_menu_and_type_in_the_chat_input(self):
        self.open_window()
        self.show(BOARD)
        for n in (1, 2, 3):
            self.server.send({"type": "chat", "convo": "local", "sender": "Robin", "message": "line %d" % n})
        self.wait_spoken("Robin: line 3")
        cases = [
            ("bracketright", "Chat, 3 messages"),
            ("comma", "Robin: line 2"),
            ("shift+comma", "Robin: line 1"),
            ("period", "Robin: line 2"),
            ("shift+period", "Robin: line 3"),
            ("shift+bracketright", r".+, \d+ messages?"),  # the last buffer
            ("shift+bracketleft", r"All, \d+ messages"),
            ("bracketleft", r"All, \d+ messages"),  # the first buffer stays
            ("F4", "All muted"),
            ("F4", "All unmuted"),
        ]
        for key, expected in cases:
            before = len(self.spoken())

            def announcement():
                return next((line for line in self.spoken()[before:] if line["interrupt"]), None)
            self.keys(key)
            line = wait_until(announcement, "speech after %s; spoken %r" % (key, self.spoken()[before:]))
            self.assertRegex(line["text"], "^" + expected + "$", "after %s" % key)
        self.assertEqual(self.sent_by(), [], "buffer keys send nothing")

        # In the chat input the same keys are characters.
        self.keys("alt+c")
        chat = self.chat_input()
        wait_until(lambda: self.focused(chat), "the chat input to have the focus")
        self.keys("bracketleft", "bracketright", "comma", "period")
        wait_until(lambda: self.text_of(chat) == "[],.", "the characters in the chat input")

    def test_f6_mutes_table_chat_and_says_so(self):
        self.open_window()
        self.show(BOARD)
        self.keys("F6")
        self.wait_spoken("Table chat muted", interrupt=False)
        self.assertEqual(self.server.wait_for("set_preference"),
                         {"type": "set_preference", "key": "social/mute_table_chat", "value": True})
        self.keys("shift+F6")
        self.wait_spoken("Global chat muted", interrupt=False)
        self.keys("F6")
        self.wait_spoken("Table chat unmuted", interrupt=False)
        wait_until(lambda: self.identities()["client_options"]["social"]["mute_table_chat"] is False,
                   "the option stored")

    def test_a_chat_mute_that_cannot_be_stored_is_said_and_the_client_goes_on(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        record = self.identities()
        record["client_options"] = {"social": "hand-edited"}
        with open(self.identities_path(), "w") as out:
            json.dump(record, out)
        self.start_client()
        self.window = self.main_window()
        self.server.wait_for("authorize")
        self.show(BOARD)
        self.keys("F6")
        self.wait_spoken("The Table chat setting could not be saved.")
        self.assertEqual(self.sent_by(), [])
        self.assertIsNone(self.process.poll(), "the client is still running")

    def test_a_mute_over_an_unreadable_preferences_file_keeps_it_and_says_so(self):
        os.makedirs(self.settings, exist_ok=True)
        preferences = os.path.join(self.settings, "preferences.json")
        with open(preferences, "w") as out:
            out.write('{"muted_buffers": ["chat"')  # cut short by a crash
        self.open_window()
        self.show(BOARD)
        self.keys("F4")
        said = wait_until(lambda: next((text for text in self.texts_spoken() if re.fullmatch(
            "Your preferences file could not be read. It was kept unchanged as .+", text)), None),
            "the kept file told; spoken %r" % self.texts_spoken())
        kept = said.split(" as ", 1)[1].rstrip(".").strip("\u2068\u2069")
        with open(kept) as source:
            self.assertEqual(source.read(), '{"muted_buffers": ["chat"', "the player's bytes kept")
        with open(preferences) as source:
            self.assertEqual(json.load(source)["muted_buffers"], ["all"])
        self.assertIn("All muted", self.texts_spoken())


class ChatInput(KeysRun):
    def test_chat_lines_and_slash_commands(self):
        self.open_window()
        self.show(BOARD)
        self.keys("alt+c")
        chat = self.chat_input()
        wait_until(lambda: self.focused(chat), "the chat input to have the focus")
        cases = [
            ("  hello  ", [{"type": "chat", "convo": "local", "message": "hello"}]),
            ("/g hello world", [{"type": "chat", "convo": "global", "message": "hello world"}]),
            ("/setvis ON", [{"type": "set_table_visibility_cmd", "state": True}]),
            ("/kick bob", [{"type": "chat", "convo": "global", "message": "/kick bob"}]),
            ("/G hi", [{"type": "slash_command", "command": "G", "args": "hi"}]),
            ("/roll", [{"type": "slash_command", "command": "roll", "args": ""}]),
            ("/g", []),
        ]
        for line, expected in cases:
            self.type_text(line)
            wait_until(lambda: self.text_of(chat) == line, "%r typed" % line)
            self.assertEqual(self.sent_by("Return"), expected, line)
            self.assertEqual(self.text_of(chat), "", "the input is emptied after %r" % line)
        self.wait_spoken("global_chat requires at least 1 arguments.", interrupt=False)

        self.type_text("   ")
        wait_until(lambda: self.text_of(chat) == "   ", "the spaces typed")
        self.assertEqual(self.sent_by("Return"), [], "a line of spaces")
        self.assertEqual(self.text_of(chat), "   ", "a line of spaces stays")

    def test_an_input_request_leaves_the_focus_in_the_chat_input(self):
        self.open_window()
        self.show(BOARD)
        self.keys("alt+c")
        chat = self.chat_input()
        wait_until(lambda: self.focused(chat), "the chat input to have the focus")
        self.type_text("hel")
        wait_until(lambda: self.text_of(chat) == "hel", "the first letters")
        self.server.send({"type": "request_input", "input_id": "name", "prompt": "Your name"})
        field = self.find(pyatspi.ROLE_TEXT, "Your name", within=self.window)
        self.type_text("lo")
        wait_until(lambda: self.text_of(chat) == "hello", "the typing going on in the chat input")
        self.server.send({"type": "remove_editbox", "input_id": "name"})
        wait_until(lambda: not showing(field), "the edit field to go")
        self.type_text("!")
        wait_until(lambda: self.text_of(chat) == "hello!", "all the typing in the chat input")
        self.assertTrue(self.focused(chat))
        self.assertEqual(self.sent_by("Return"), [{"type": "chat", "convo": "local", "message": "hello!"}])
        self.assertEqual([p for _, p in self.server.seen() if p["type"] in ("menu", "editbox")], [],
                         "nothing was chosen or answered")

    def test_a_full_multiline_field_refuses_what_is_typed(self):
        self.open_window()
        self.show(BOARD)
        self.server.send({"type": "request_input", "input_id": "note", "prompt": "Note", "multiline": True,
                          "max_length": 6, "default_value": "abcdef"})
        field = self.find(pyatspi.ROLE_TEXT, "Note", within=self.window)
        wait_until(lambda: self.focused(field), "the note field to have the focus")
        # Typing at the start of a full field used to push the last letters out.
        self.keys("Home", "x", "y", "End", "z", "BackSpace", "z")
        wait_until(lambda: self.text_of(field) == "abcdez",
                   "only the letter that fits; the field holds %r" % self.text_of(field))


class Demo(KeysRun):
    def game_for_test(self):
        return DemoGame()  # a fresh one: the demo remembers each player's language

    def test_the_demo_answers_game_keys_and_commands(self):
        self.open_window()
        wait_until(lambda: "Play on the board" in [cell.name for cell in self.rows()], "the demo's main menu")
        wait_until(lambda: self.focused(self.menu()), "the menu to have the focus")
        self.keys("F1")
        self.wait_spoken("Main menu. Arrows choose, Enter opens, Escape logs out. F2 lists the players online.")
        self.keys("p", "Return")
        wait_until(lambda: self.selected() == "a1 empty", "the board")
        self.keys("space")
        self.wait_spoken("You take a1.")
        self.keys("Escape")
        wait_until(lambda: "Read the rules" in [cell.name for cell in self.rows()], "the main menu again")
        self.keys("r", "e", "a")
        wait_until(lambda: self.selected() == "Read the rules", "the rules row")
        self.keys("Return")
        wait_until(lambda: self.selected() == "Mark three cells in a line on the board to win.", "the rules")
        self.assertNotIn("Back", [cell.name for cell in self.rows()])
        self.keys("Escape")
        wait_until(lambda: "Read the rules" in [cell.name for cell in self.rows()], "Escape leaving the rules")

        self.keys("alt+c")
        wait_until(lambda: self.focused(self.chat_input()), "the chat input to have the focus")
        self.type_text("/roll")
        self.keys("Return")
        wait_until(lambda: any(re.fullmatch(r"You roll a [1-6]\.", t) for t in self.texts_spoken()),
                   "the dice; spoken %r" % self.texts_spoken())
        self.type_text("/g hello all")
        self.keys("Return")
        self.wait_spoken("kim says globally: hello all")

    def test_the_demo_options_menu_opens_the_client_options_and_switches_the_language(self):
        self.open_window()
        wait_until(lambda: self.focused(self.menu()), "the menu to have the focus")
        self.keys("alt+o")
        wait_until(lambda: self.selected() == "Client options", "the demo's options menu")
        self.keys("Return")
        options = ClientRun.window(self, pyatspi.ROLE_DIALOG, "Client options")  # self.window is the frame
        self.find(pyatspi.ROLE_SPIN_BUTTON, "Music volume", within=options)
        self.keys("Escape")
        wait_until(lambda: not showing(options) or options not in self.windows(), "the options dialog to close")
        self.keys("alt+o")
        wait_until(lambda: self.selected() == "Client options", "the options menu again")
        self.keys("Down", "Down")
        wait_until(lambda: self.selected() == "Language: Tiếng Việt", "the Vietnamese row")
        self.keys("Return")
        # The window speaks Vietnamese now, and the choice is kept for the next start.
        self.find(pyatspi.ROLE_TABLE, "Trình đơn", within=self.window)
        wait_until(lambda: self.identities()["client_options"]["interface_language"] == "vi", "the saved language")


if __name__ == "__main__":
    main()
