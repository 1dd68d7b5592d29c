#!/usr/bin/python3
"""The client on a desktop whose speech server hangs or is missing and whose sound server
is missing: it still logs in, shows the menu, takes keys and answers the accessibility
bus, and what it meant to say is still recorded in order."""

import os
import socket
import threading

import pyatspi

from harness import ClientRun, descendants, main, name_of, role_of, states_of, wait_until

MENU = {"type": "menu", "menu_id": "main_menu", "items": [
    {"text": "Play a game", "id": "play"},
    {"text": "Options", "id": "options"},
    {"text": "Quit", "id": "quit"},
]}


class SilentSpeechServer:
    """A UNIX socket that takes every connection and never answers."""

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        self.clients = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.clients.append(client)

    def close(self):
        self.listener.close()
        for client in self.clients:
            client.close()


class BrokenDesktop(ClientRun):
    silent_speech = False

    def setUp(self):
        super().setUp()
        speech_socket = os.path.join(self.folder, "speechd.sock")
        self.speech_server = SilentSpeechServer(speech_socket) if self.silent_speech else None
        self.client_env = {"SPEECHD_ADDRESS": "unix_socket:" + speech_socket,
                           "PULSE_SERVER": "unix:" + os.path.join(self.folder, "no-pulse"),
                           "CORVANTA_AUDIO_DEVICE": None}

    def tearDown(self):
        super().tearDown()
        if self.speech_server:
            self.speech_server.close()

    def selected_row(self, table):
        for cell in descendants(table):
            state = states_of(cell)
            if role_of(cell) == pyatspi.ROLE_TABLE_CELL and state is not None \
                    and state.contains(pyatspi.STATE_SELECTED):
                return name_of(cell)
        return None

    def check_play(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        window = self.main_window()
        self.server.wait_for("authorize")
        # Lines spoken after the login, as in any session, while speech goes nowhere.
        for i in range(20):
            self.server.send({"type": "speak", "text": "line %d" % i})
        self.server.send(MENU)
        table = self.find(pyatspi.ROLE_TABLE, "Menu", within=window)
        wait_until(lambda: [name_of(c) for c in descendants(table) if role_of(c) == pyatspi.ROLE_TABLE_CELL]
                   == ["Play a game", "Options", "Quit"], "the menu's rows")
        wait_until(lambda: self.focused(table), "the menu to have the focus")
        self.keys("Down")
        wait_until(lambda: self.selected_row(table) == "Options", "Down to select the second row")
        self.keys("Return")
        self.assertEqual(self.server.wait_for("menu"),
                         {"type": "menu", "selection": 2, "menu_id": "main_menu", "selection_id": "options"})
        self.wait_spoken("line 19")
        texts = [line["text"] for line in self.spoken()]
        self.assertEqual([t for t in texts if t.startswith("line ")], ["line %d" % i for i in range(20)])
        self.assertIsNone(self.process.poll(), "the client ended")


class SpeechServerThatNeverAnswers(BrokenDesktop):
    silent_speech = True

    def test_the_window_stays_usable(self):
        self.check_play()


class NoSpeechAndNoSoundServer(BrokenDesktop):
    def test_the_window_stays_usable(self):
        self.check_play()


if __name__ == "__main__":
    main()
