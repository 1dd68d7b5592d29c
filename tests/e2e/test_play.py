#!/usr/bin/python3
"""Playing from the keyboard on the real client: server menus as rows, moves with their
sounds, activation, refreshes in place, spoken history and chat, muted buffers, and the
connection's life (losing the server, a server that never answers, the server's exit)."""

import json
import os
import time

import pyatspi

from harness import WAIT, ClientRun, Game, GameServer, descendants, main, name_of, role_of, states_of, wait_until

from demo_server import DemoGame  # noqa: E402 (the harness puts the demo server on the path)

MENU = {"type": "menu", "menu_id": "main_menu", "items": [
    {"text": "Play a game", "id": "play", "sound": "notify.ogg"},
    {"text": "Options", "id": "options"},
    {"text": "Quit", "id": "quit"},
]}


class SilentGame(Game):
    """Accepts the connection but never answers the login."""

    async def on_authorize(self, connection, packet):
        return


class PlayRun(ClientRun):
    def menu(self, window):
        return self.find(pyatspi.ROLE_TABLE, "Menu", within=window)

    def rows(self, table):
        return [node for node in descendants(table) if role_of(node) == pyatspi.ROLE_TABLE_CELL]

    def row_names(self, table):
        return [name_of(cell) for cell in self.rows(table)]

    def selected_row(self, table):
        for cell in self.rows(table):
            state = states_of(cell)
            if state is not None and state.contains(pyatspi.STATE_SELECTED):
                return name_of(cell)
        return None

    def wait_selected(self, table, name):
        wait_until(lambda: self.selected_row(table) == name,
                   "row %r selected; now %r" % (name, self.selected_row(table)))

    def wait_played(self, asset, count):
        wait_until(lambda: self.played().count(asset) >= count,
                   "%s played %d times; played %r" % (asset, count, self.played()))

    def show_menu(self, window, packet):
        self.server.send(packet)
        table = self.menu(window)
        texts = [item["text"] if isinstance(item, dict) else item for item in packet["items"]]
        wait_until(lambda: self.row_names(table) == texts, "rows %r; shown %r" % (texts, self.row_names(table)))
        return table

    def marker(self, text):
        """A spoken line after everything sent before it, so what came before is done."""
        self.server.send({"type": "speak", "text": text})
        self.wait_spoken(text)


class MenuRows(PlayRun):
    def test_rows_moves_with_their_sounds_type_ahead_and_enter(self):
        window = self.open_main_window()
        table = self.show_menu(window, MENU)
        wait_until(lambda: self.focused(table), "the menu to have the focus")
        self.wait_selected(table, "Play a game")
        self.marker("menu shown")
        self.assertEqual(self.played("menu"), [], "an arriving menu plays no highlight sound")

        self.keys("Down")
        self.wait_selected(table, "Options")
        self.wait_played("menuclick.ogg", 1)
        self.keys("Up")
        self.wait_selected(table, "Play a game")
        self.wait_played("notify.ogg", 1)
        self.keys("q")
        self.wait_selected(table, "Quit")
        self.wait_played("menuclick.ogg", 2)

        self.keys("Return")
        self.assertEqual(self.server.wait_for("menu"),
                         {"type": "menu", "selection": 3, "menu_id": "main_menu", "selection_id": "quit"})
        self.wait_played("menuenter.ogg", 1)

    def test_a_refresh_that_removes_the_selected_row_selects_the_next_one(self):
        window = self.open_main_window()
        table = self.show_menu(window, MENU)
        wait_until(lambda: self.focused(table), "the menu to have the focus")
        self.keys("Down")
        self.wait_selected(table, "Options")
        self.wait_played("menuclick.ogg", 1)
        refreshed = dict(MENU, items=[MENU["items"][0], MENU["items"][2], {"text": "Help", "id": "help"}])
        table = self.show_menu(window, refreshed)
        self.wait_selected(table, "Quit")
        self.marker("refreshed")
        self.assertTrue(self.focused(self.menu(window)), "the focus stays in the list")
        self.assertEqual(self.played("menuclick.ogg"), ["menuclick.ogg"], "a refresh plays no sound")
        # The keyboard goes on from the row the refresh selected.
        self.keys("Down")
        self.wait_selected(table, "Help")

    def test_a_grid_menu_moves_by_lines_and_columns(self):
        window = self.open_main_window()
        cells = ["a1", "b1", "c1", "a2", "b2", "c2", "a3"]
        table = self.show_menu(window, {"type": "menu", "menu_id": "board", "items": cells,
                                        "grid_enabled": True, "grid_width": 3})
        wait_until(lambda: self.focused(table), "the menu to have the focus")
        for key, row, clicks in [("Down", "a2", 1), ("Right", "b2", 2), ("Down", "b2", 2), ("Up", "b1", 3),
                                 ("Left", "a1", 4), ("Left", "a1", 4)]:
            self.keys(key)
            self.wait_selected(table, row)
            self.wait_played("menuclick.ogg", clicks)
            self.marker("after " + key + " to " + row + " " + str(clicks))
            self.assertEqual(self.played("menuclick.ogg"), ["menuclick.ogg"] * clicks, "after %s" % key)

    def test_a_new_menu_leaves_the_focus_in_the_chat_input(self):
        window = self.open_main_window()
        table = self.show_menu(window, MENU)
        wait_until(lambda: self.focused(table), "the menu to have the focus")
        self.keys("Tab")
        chat = self.find(pyatspi.ROLE_TEXT, "Chat", within=window)
        wait_until(lambda: self.focused(chat), "the chat input to have the focus")
        self.show_menu(window, {"type": "menu", "menu_id": "other", "items": ["One", "Two"]})
        self.marker("new menu")
        self.assertTrue(self.focused(chat), "the focus stays in the chat input")


class History(PlayRun):
    def history(self, window):
        return self.text_of(self.find(pyatspi.ROLE_TEXT, "History", within=window))

    def test_speak_and_chat_are_spoken_and_shown(self):
        window = self.open_main_window()
        self.server.send({"type": "speak", "text": "The dice show a six.", "buffer": "game"})
        self.server.send({"type": "chat", "convo": "global", "sender": "Robin", "message": "Nice roll"})
        self.server.send({"type": "chat", "convo": "local", "sender": "Kim", "message": "quiet", "silent": True})
        self.wait_spoken("The dice show a six.", interrupt=False)
        self.wait_spoken("Robin says globally: Nice roll", interrupt=False)
        self.marker("after the chat")
        self.assertNotIn("Kim: quiet", [line["text"] for line in self.spoken()])
        wait_until(lambda: "Kim: quiet" in self.history(window), "the silent chat line in the history")
        text = self.history(window)
        self.assertIn("The dice show a six.\n", text)
        self.assertIn("Robin says globally: Nice roll\n", text)
        self.assertEqual(self.played("chat"), ["chat.ogg"], "the silent line plays nothing")

    def test_a_buffer_muted_in_preferences_stays_muted_after_a_restart(self):
        preferences = os.path.join(self.settings, "preferences.json")
        with open(preferences, "w") as out:
            json.dump({"muted_buffers": ["chats"], "theme": "dark"}, out)
        for run in ("first run", "after the restart"):
            with self.subTest(run):
                window = self.open_main_window()
                self.server.send({"type": "chat", "convo": "local", "sender": "Robin", "message": "psst"})
                self.marker("after the muted chat, " + run)
                self.assertNotIn("Robin: psst", [line["text"] for line in self.spoken()])
                self.assertNotIn("Robin: psst", self.history(window))
                self.assertIn("after the muted chat, " + run, self.history(window))
                # The server ends the program; the next run starts from what it left.
                self.server.send({"type": "force_exit"})
                self.assertEqual(self.process.wait(WAIT), 0)
                self.client_log.close()
        with open(preferences) as source:
            self.assertEqual(json.load(source), {"muted_buffers": ["chats"], "theme": "dark"})


class Connection(PlayRun):
    def test_losing_the_server_reconnects_silently_when_it_returns(self):
        window = self.open_main_window()
        self.show_menu(window, MENU)
        self.server.stop()
        self.wait_spoken("Connection lost. Attempting to reconnect...", interrupt=True)
        self.wait_played("connectloop.ogg", 2)  # the loop plays again while the server is away
        self.server = GameServer(self.game_for_test(), "127.0.0.1", self.port).start()
        again = self.server.wait_for("authorize", timeout=30)
        self.assertEqual(again["username"], "kim")
        # The window stayed; the next menu is rebuilt because the menu id was forgotten.
        table = self.show_menu(window, MENU)
        self.wait_selected(table, "Play a game")
        self.assertIsNone(self.process.poll())


    def test_the_server_asks_for_a_reconnect_and_gets_a_new_login(self):
        self.open_main_window()
        self.server.send({"type": "disconnect", "reconnect": True})
        self.wait_spoken("Connection lost. Reconnecting in 3 seconds.", interrupt=False)
        self.server.close()
        again = self.server.wait_for("authorize", connection=2, timeout=30)
        self.assertEqual(again["username"], "kim")
        self.wait_spoken("Reconnecting...", interrupt=False)
        self.assertIsNone(self.process.poll())



class DemoScoreboard(PlayRun):
    game = DemoGame()

    def test_the_demo_scoreboard_refreshes_in_place_and_the_selection_follows_its_player(self):
        window = self.open_main_window()
        table = self.menu(window)
        wait_until(lambda: "Watch the scoreboard" in self.row_names(table), "the demo's main menu")
        wait_until(lambda: self.focused(table), "the menu to have the focus")
        self.keys("w", "a")
        self.wait_selected(table, "Watch the scoreboard")
        self.keys("Return")
        wait_until(lambda: "Round 1 of 5" in self.row_names(table), "the scoreboard")
        self.keys("Down")
        self.wait_selected(table, "Ana: 0 points")
        wait_until(lambda: "Round 2 of 5" in self.row_names(table), "the first refresh", timeout=10)
        wait_until(lambda: (self.selected_row(table) or "").startswith("Ana: "),
                   "the selection to stay on Ana; now %r" % self.selected_row(table))
        self.assertNotEqual(self.selected_row(table), "Ana: 0 points")
        self.assertTrue(self.focused(self.menu(window)))


class NoLoginAnswer(PlayRun):
    game = SilentGame()

    def test_a_server_that_never_answers_the_login_gives_the_timeout_box(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        self.main_window()
        self.server.wait_for("authorize")
        started = time.monotonic()
        self.dismiss_box("The server did not respond in time.")
        self.assertGreater(time.monotonic() - started, 3.0, "the first login has five seconds")
        self.assertEqual(self.process.wait(20), 0)


class TheServerEndsTheProgram(PlayRun):
    """Each way the server ends the program: what is said, the box the player dismisses,
    what is never said, and the exit status zero."""

    def end_with(self, packet, said, interrupt, box=None, never_said=()):
        self.open_main_window()
        self.server.send(packet)
        self.wait_spoken(said, interrupt=interrupt)
        if box:
            self.dismiss_box(box)
        self.assertEqual(self.process.wait(WAIT), 0)
        spoken = [line["text"] for line in self.spoken()]
        for text in never_said:
            self.assertNotIn(text, spoken)


# name: (packet, spoken line, spoken interrupting, box, lines never spoken)
ENDINGS = {
    "disconnect_with_exit_says_goodbye": ({"type": "disconnect", "reason": "exit"}, "Goodbye!", True, None, ()),
    "force_exit_says_goodbye": ({"type": "force_exit"}, "Goodbye!", True, None, ()),
    "a_disconnect_with_a_reason_shows_it": ({"type": "disconnect", "reason": "Server maintenance"},
                                            "Server maintenance", False, "Server maintenance", ()),
    "a_logged_out_disconnect_shows_the_box": ({"type": "disconnect", "reason": "logged-out"},
                                              "You have been logged out.", False, "You have been logged out.",
                                              ("Disconnected from the server.",)),
}


def ending_test(case):
    return lambda self: self.end_with(*case)


for name, case in ENDINGS.items():
    setattr(TheServerEndsTheProgram, "test_%s_and_ends_with_status_zero" % name, ending_test(case))


if __name__ == "__main__":
    main()
