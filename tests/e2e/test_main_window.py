#!/usr/bin/python3
"""The main window's controls, its edit mode and its fixed texts, on the real client. How the
server ends the program is in test_play.py."""

import pyatspi

from harness import ClientRun, Game, main, wait_until


class AccessibleNames(ClientRun):
    def test_the_controls_carry_their_accessible_names(self):
        window = self.open_main_window()
        self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        self.find(pyatspi.ROLE_TEXT, "Chat", within=window)
        self.find(pyatspi.ROLE_TEXT, "History", within=window)
        self.find(pyatspi.ROLE_PUSH_BUTTON, "Join voice chat", within=window)
        # Hidden at start: the edit fields, the leave button and the microphone box.
        self.assertFalse(self.find_all_visible(window, pyatspi.ROLE_PUSH_BUTTON, "Leave voice chat"))

    def test_tab_follows_the_focus_order_and_skips_hidden_controls(self):
        window = self.open_main_window()
        menu = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: self.focused(menu), "the menu to have the focus")
        order = [(pyatspi.ROLE_TEXT, "Chat"), (pyatspi.ROLE_PUSH_BUTTON, "Join voice chat"),
                 (pyatspi.ROLE_TEXT, "History")]
        for role, name in order:
            self.keys("Tab")
            control = self.find(role, name, within=window)
            wait_until(lambda: self.focused(control), "Tab to reach %r" % name)

    def find_all_visible(self, window, role, name):
        from harness import descendants, name_of, role_of, showing
        return [n for n in descendants(window) if role_of(n) == role and name_of(n) == name and showing(n)]


class EditMode(ClientRun):
    def test_request_input_opens_the_edit_field_and_enter_and_escape_answer(self):
        window = self.open_main_window()
        self.server.send({"type": "request_input", "prompt": "Your name?", "input_id": "name_q",
                          "default_value": "ab"})
        field = self.find(pyatspi.ROLE_TEXT, "Your name?", within=window)
        wait_until(lambda: self.focused(field), "the edit field to take the focus")
        self.assertEqual(self.text_of(field), "ab")
        self.keys("End")
        self.type_text("  cd ")
        self.keys("Return")
        answer = self.server.wait_for("editbox")
        self.assertEqual(answer, {"type": "editbox", "text": "ab  cd", "input_id": "name_q"})
        # Back in list mode: the menu list is shown again.
        self.find(pyatspi.ROLE_TABLE, "Menu", within=window)

        self.server.send({"type": "request_input", "prompt": "Second question", "id": "q2"})
        field = self.find(pyatspi.ROLE_TEXT, "Second question", within=window)
        wait_until(lambda: self.focused(field), "the second edit field to take the focus")
        self.keys("Escape")
        self.assertEqual(self.server.wait_for("escape"), {"type": "escape", "menu_id": "q2"})
        self.find(pyatspi.ROLE_TABLE, "Menu", within=window)


class RemovingTheEditField(ClientRun):
    def test_remove_editbox_closes_only_its_own_request(self):
        window = self.open_main_window()
        self.server.send({"type": "request_input", "prompt": "First", "input_id": "a"})
        field = self.find(pyatspi.ROLE_TEXT, "First", within=window)
        # A second request while one is open is dropped.
        self.server.send({"type": "request_input", "prompt": "Second", "input_id": "b"})
        # Another request's id leaves the field open; no id closes it. Nothing is sent.
        self.server.send({"type": "remove_editbox", "input_id": "b"})
        self.server.send({"type": "speak", "text": "marker one"})
        self.wait_spoken("marker one")
        self.assertTrue(self.find(pyatspi.ROLE_TEXT, "First", within=window))
        self.assertFalse(self.visible_named(window, "Second"))
        self.server.send({"type": "remove_editbox"})
        self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: not self.visible_named(window, "First"), "the edit field to close")
        self.keys("Escape")
        self.server.send({"type": "speak", "text": "marker two"})
        self.wait_spoken("marker two")
        self.assertEqual([p["type"] for _, p in self.server.seen() if p["type"] in ("editbox", "escape")], [])

    def visible_named(self, window, name):
        from harness import descendants, name_of, role_of, showing
        return [n for n in descendants(window) if role_of(n) == pyatspi.ROLE_TEXT and name_of(n) == name
                and showing(n)]


class MultiLineEdit(ClientRun):
    def open_main_window(self):
        """The main window with the player on its menu, where a window manager leaves them:
        a request for input moves the focus from there (but not from the chat input, say,
        where the toolkit may put it in a window that gets the X focus before the client
        has focused its menu)."""
        window = super().open_main_window()
        self.focus_window()
        menu = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: self.focused(menu), "the menu to have the focus")
        return window

    def edit_field(self, window, prompt):
        field = self.find(pyatspi.ROLE_TEXT, prompt, within=window)
        self.focus_window()  # the window has the input focus, as under a window manager
        wait_until(lambda: self.focused(field), "the field %r to take the focus" % prompt)
        return field

    def typing_sounds(self):
        return self.played("typing")

    def test_multiline_input_keeps_its_text_and_shift_return_adds_a_line(self):
        window = self.open_main_window()
        self.server.send({"type": "request_input", "prompt": "Note", "input_id": "n1", "multiline": True,
                          "default_value": "Dear"})
        self.edit_field(window, "Note")
        self.keys("ctrl+End")
        self.type_text(" x")
        self.keys("shift+Return")
        self.type_text("y  ")
        self.keys("Return")
        self.assertEqual(self.server.wait_for("editbox"), {"type": "editbox", "text": "Dear x\ny  ", "input_id": "n1"})
        # One typing sound per printable character; the two Returns play none.
        sounds = wait_until(lambda: len(self.typing_sounds()) >= 5 and self.typing_sounds(), "five typing sounds")
        self.assertEqual(len(sounds), 5)
        for asset in sounds:
            self.assertIn(asset, ["typing1.ogg", "typing2.ogg", "typing3.ogg", "typing4.ogg"])

    def test_a_read_only_request_submits_on_any_return_and_is_silent(self):
        window = self.open_main_window()
        self.server.send({"type": "request_input", "prompt": "Rules", "id": "r1", "multiline": True,
                          "read_only": True, "default_value": "Line one\nLine two"})
        self.edit_field(window, "Rules")
        before = len(self.typing_sounds())
        self.type_text("zz")
        self.keys("shift+Return")
        self.assertEqual(self.server.wait_for("editbox"),
                         {"type": "editbox", "text": "Line one\nLine two", "input_id": "r1"})
        self.assertEqual(len(self.typing_sounds()), before)

    def test_max_length_bounds_the_single_line_field(self):
        window = self.open_main_window()
        self.server.send({"type": "request_input", "prompt": "Code", "menu_id": "c1", "max_length": 5,
                          "default_value": "abc"})
        field = self.edit_field(window, "Code")
        self.assertEqual(self.text_of(field), "abc")
        self.keys("End")
        self.type_text("defgh")
        self.keys("Return")
        self.assertEqual(self.server.wait_for("editbox"), {"type": "editbox", "text": "abcde", "input_id": "c1"})

    def test_enter_submits_a_read_only_single_line_field_and_typing_is_silent(self):
        window = self.open_main_window()
        self.server.send({"type": "request_input", "prompt": "Your code", "input_id": "k",
                          "read_only": True, "default_value": " XY-12 "})
        self.edit_field(window, "Your code")
        before = len(self.typing_sounds())
        self.type_text("q")
        self.keys("Return")
        self.assertEqual(self.server.wait_for("editbox"), {"type": "editbox", "text": "XY-12", "input_id": "k"})
        self.assertEqual(len(self.typing_sounds()), before)


class MenuGame(Game):
    async def on_authorize(self, connection, packet):
        await super().on_authorize(connection, packet)
        await connection.send({"type": "menu", "menu_id": "main",
                               "items": [{"text": "Play", "id": "play"}, "Plain row", {"text": "Quit", "id": "quit"}]})


class ServerMenu(ClientRun):
    game = MenuGame()

    def test_the_menu_shows_its_rows_and_enter_sends_the_row(self):
        window = self.open_main_window()
        menu = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        cells = wait_until(lambda: [c.name for c in self.cells(menu)] == ["Play", "Plain row", "Quit"] and True,
                           "the three rows")
        self.assertTrue(cells)
        wait_until(lambda: self.focused(menu), "the menu to have the focus")
        self.keys("Down", "Down", "Return")
        self.assertEqual(self.server.wait_for("menu"),
                         {"type": "menu", "selection": 3, "menu_id": "main", "selection_id": "quit"})
        self.keys("Up", "Return")
        # A row without an id sends no selection_id.
        self.assertEqual(self.server.wait_for("menu"), {"type": "menu", "selection": 2, "menu_id": "main"})

    def test_a_language_change_relabels_the_window_and_keeps_the_focus(self):
        window = self.open_main_window()
        menu = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: self.focused(menu), "the menu to have the focus")
        self.server.send({"type": "update_locale", "locale": "  vi "})
        self.find(pyatspi.ROLE_TEXT, "Tr\u00f2 chuy\u1ec7n", within=window)
        menu = self.find(pyatspi.ROLE_TABLE, "Tr\u00ecnh \u0111\u01a1n", within=window)
        wait_until(lambda: self.focused(menu), "the menu to keep the focus")
        wait_until(lambda: self.identities()["client_options"]["interface_language"] == "vi",
                   "interface_language stored as vi")

    def test_clear_ui_empties_the_menu_and_leaves_edit_mode(self):
        window = self.open_main_window()
        menu = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: len(self.cells(menu)) == 3, "the three rows")
        self.server.send({"type": "request_input", "prompt": "Pending question", "input_id": "p"})
        self.find(pyatspi.ROLE_TEXT, "Pending question", within=window)
        self.server.send({"type": "clear_ui"})
        menu = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: len(self.cells(menu)) == 0, "the menu to be empty")
        # The same menu again is shown afresh, not dropped as a refresh.
        self.server.send({"type": "menu", "menu_id": "main", "items": ["Only row"]})
        wait_until(lambda: [c.name for c in self.cells(menu)] == ["Only row"], "the new row")

    def cells(self, table):
        return [table.getChildAtIndex(i) for i in range(table.childCount)
                if table.getChildAtIndex(i).getRole() == pyatspi.ROLE_TABLE_CELL]


class GameList(ClientRun):
    def test_game_list_is_spoken_as_the_fixed_text(self):
        self.open_main_window()
        self.server.send({"type": "game_list", "games": [
            {"id": 1, "name": "Pig", "type": "dice", "players": 1, "max_players": 4},
            {"id": "b", "name": "Farkle", "type": "dice", "players": 3, "max_players": 6}]})
        self.wait_spoken("Available games:\n1: Pig (dice) - 1/4 players\nb: Farkle (dice) - 3/6 players\n",
                         interrupt=False)
        self.server.send({"type": "game_list", "games": []})
        self.wait_spoken("No games available", interrupt=False)
        # An entry without one of its five fields drops the whole packet.
        self.server.send({"type": "game_list", "games": [
            {"id": 1, "name": "Pig", "type": "dice", "players": 1, "max_players": 4},
            {"id": 2, "name": "Broken", "type": "dice", "players": 1}]})
        self.server.send({"type": "table_create", "host": "Robin", "game": "Farkle"})
        self.wait_spoken("Robin is hosting Farkle.", interrupt=False)
        self.assertEqual([line["text"] for line in self.spoken() if line["text"].startswith("Available games:")],
                         ["Available games:\n1: Pig (dice) - 1/4 players\nb: Farkle (dice) - 3/6 players\n"])
        wait_until(lambda: "notify.ogg" in self.played(), "the new-table sound")


if __name__ == "__main__":
    main()
