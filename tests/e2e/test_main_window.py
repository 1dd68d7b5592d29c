#!/usr/bin/python3
"""The main window's controls, its edit mode and its fixed texts, on the real client."""

import pyatspi

from harness import ClientRun, Game, main, wait_until


class MainWindowRun(ClientRun):
    def open_main_window(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        window = self.main_window()
        self.server.wait_for("authorize")
        return window


class AccessibleNames(MainWindowRun):
    def test_the_controls_carry_their_accessible_names(self):
        window = self.open_main_window()
        self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        self.find(pyatspi.ROLE_TEXT, "Chat", within=window)
        self.find(pyatspi.ROLE_TEXT, "History", within=window)
        self.find(pyatspi.ROLE_PUSH_BUTTON, "Join voice chat", within=window)
        # Hidden at start: the edit fields, the leave button and the microphone box.
        self.assertFalse(self.find_all_visible(window, pyatspi.ROLE_PUSH_BUTTON, "Leave voice chat"))

    def find_all_visible(self, window, role, name):
        from harness import descendants, name_of, role_of, showing
        return [n for n in descendants(window) if role_of(n) == role and name_of(n) == name and showing(n)]


class EditMode(MainWindowRun):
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


class MenuGame(Game):
    async def on_authorize(self, connection, packet):
        await super().on_authorize(connection, packet)
        await connection.send({"type": "menu", "menu_id": "main",
                               "items": [{"text": "Play", "id": "play"}, "Plain row", {"text": "Quit", "id": "quit"}]})


class ServerMenu(MainWindowRun):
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

    def cells(self, table):
        return [table.getChildAtIndex(i) for i in range(table.childCount)
                if table.getChildAtIndex(i).getRole() == pyatspi.ROLE_TABLE_CELL]


class GameList(MainWindowRun):
    def test_game_list_is_spoken_as_the_fixed_text(self):
        self.open_main_window()
        self.server.send({"type": "game_list", "games": [
            {"id": 1, "name": "Pig", "type": "dice", "players": 1, "max_players": 4},
            {"id": "b", "name": "Farkle", "type": "dice", "players": 3, "max_players": 6}]})
        self.wait_spoken("Available games:\n1: Pig (dice) - 1/4 players\nb: Farkle (dice) - 3/6 players\n",
                         interrupt=False)
        self.server.send({"type": "game_list", "games": []})
        self.wait_spoken("No games available", interrupt=False)


if __name__ == "__main__":
    main()
