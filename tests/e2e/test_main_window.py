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
