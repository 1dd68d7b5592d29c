#!/usr/bin/python3
"""The demo game server: ws://localhost:8000 with a little game to try the client.

Any user name logs in with any password, except the demo account "demo", whose
password is "demo" (e-mail address demo@example.org), and the accounts registered
while the server runs, which need their own. A password reset needs no e-mail: the
server says the code (1234). After the login the server greets the player and shows a main
menu; its rows show a list of games, announce a new table, ask for typed input,
send chat, show a scoreboard that the server refreshes in place, a board played
with the arrow keys as a grid, show the rules (a menu without a "Back" row that
Escape leaves), ask the client to reconnect, and log out. The server also answers
the game keys (F1 for help on the shown menu, Space or x on the board, Escape), the
slash commands (/roll, /g and the rest), the player lists (F2, Shift+F2), the
friends hub (Alt+F), the options menu (Alt+O: the client's options dialog and the
language), the administration shortcuts and the ping.

  demo_server.py [--host H] [--port P] [--script FILE]

With --script, the server plays a fixed script instead: a JSON object with
  "after_authorize": packets sent after authorize_success,
  "reply": {"<packet type>": [packets]} sent each time the client sends that type,
  "login_failed": a reason to reject every login with.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_accounts import DEMO_USER, DemoAccounts  # noqa: E402
from demo_answers import KeysAndCommands  # noqa: E402
from demo_menus import BOARD_ID, SCOREBOARD_ID, LiveMenus  # noqa: E402
from game_server import Game, GameServer  # noqa: E402

MAIN_MENU = {
    "type": "menu",
    "menu_id": "main_menu",
    "items": [
        {"text": "Start a table", "id": "start_table", "sound": "menuclick.ogg"},
        {"text": "List games", "id": "list_games"},
        {"text": "Say something", "id": "say"},
        {"text": "Write a note", "id": "note"},
        {"text": "Hear the chat", "id": "chat"},
        {"text": "Watch the scoreboard", "id": "scoreboard"},
        {"text": "Play on the board", "id": "board"},
        {"text": "Read the rules", "id": "rules"},
        {"text": "Reconnect me", "id": "reconnect"},
        {"text": "Log out", "id": "logout"},
    ],
    "escape_behavior": "select_last_option",
}

# A menu without a "Back" row: Escape, sent to the server as a key, leaves it.
RULES_MENU = {
    "type": "menu",
    "menu_id": "rules",
    "items": [
        {"text": "Mark three cells in a line on the board to win.", "id": "rule-line"},
        {"text": "Space or x marks the cell you are on.", "id": "rule-mark"},
        {"text": "F1 in any menu says what you can do there.", "id": "rule-help"},
        {"text": "Escape leaves a menu.", "id": "rule-escape"},
    ],
}

GAMES = [
    {"id": 1, "name": "Pig", "type": "dice", "players": 1, "max_players": 4},
    {"id": 2, "name": "Farkle", "type": "dice", "players": 3, "max_players": 6},
]


class DemoGame(Game):
    def __init__(self):
        self.accounts = DemoAccounts()
        self.locales = {}  # user name to the language chosen in the options menu

    async def on_authorize(self, connection, packet):
        username = (packet.get("username") or "").strip()
        if not username:
            await connection.send({"type": "login_failed", "reason": "user_not_found"})
            return
        if not self.accounts.password_fits(username, packet.get("password")):
            await connection.send({"type": "login_failed", "reason": "wrong_password"})
            return
        connection.authorized = True
        connection.live = LiveMenus(connection)
        connection.username = DEMO_USER if username.lower() == DEMO_USER else username
        await connection.send({"type": "authorize_success", "username": connection.username,
                               "version": "demo-1", "locale": self.locales.get(connection.username, "en")})
        await connection.send({"type": "speak", "buffer": "system",
                               "text": "Welcome to the demo server, %s." % connection.username})
        await connection.send(MAIN_MENU)

    async def on_packet(self, connection, packet):
        if not connection.authorized:
            reply = self.accounts.answer(packet)
            if reply is not None:
                await connection.send(reply)
            return
        kind = packet.get("type")
        if kind == "menu" and packet.get("menu_id") == "main_menu":
            await self._choose(connection, packet.get("selection_id"))
        elif kind == "menu" and packet.get("menu_id") in (SCOREBOARD_ID, BOARD_ID, "rules"):
            await self._play(connection, packet.get("menu_id"), packet.get("selection_id"))
        elif kind == "editbox":
            text = packet.get("text", "")
            if packet.get("input_id") == "say_text" and text:
                await connection.send({"type": "speak", "buffer": "game", "text": "You said: " + text})
            elif packet.get("input_id") == "note_text" and text:
                lines = text.count("\n") + 1
                await connection.send({"type": "speak", "buffer": "game",
                                       "text": "Your note has %d line%s." % (lines, "" if lines == 1 else "s")})
            await connection.send(MAIN_MENU)
        elif kind == "escape":
            connection.live.stop()
            await connection.send({"type": "speak", "text": "Cancelled."})
            await connection.send(MAIN_MENU)
        elif kind == "chat" and str(packet.get("message", "")).startswith("/"):
            await connection.send({"type": "speak", "text": "Only administrators can use %s." %
                                   packet["message"].split()[0]})
        elif kind == "chat":
            await connection.send({"type": "chat", "convo": packet.get("convo", "local"),
                                   "sender": connection.username, "message": packet.get("message", "")})
        elif kind == "ping":
            await connection.send({"type": "pong"})
        else:
            await KeysAndCommands(connection, MAIN_MENU, self.locales).answer(packet)

    async def _choose(self, connection, item):
        if item == "start_table":
            await connection.send({"type": "table_create", "host": connection.username, "game": "Pig"})
        elif item == "list_games":
            await connection.send({"type": "game_list", "games": GAMES})
        elif item == "say":
            await connection.send({"type": "request_input", "input_id": "say_text",
                                   "prompt": "What do you want to say?", "max_length": 200})
        elif item == "note":
            await connection.send({"type": "request_input", "input_id": "note_text", "multiline": True,
                                   "prompt": "Write a note", "default_value": "Dear diary,"})
        elif item == "chat":
            await connection.send({"type": "chat", "convo": "global", "sender": "Robin",
                                   "message": "Hello from the global chat!"})
            await connection.send({"type": "chat", "convo": "local", "sender": "Kim", "message": "Good luck."})
        elif item == "scoreboard":
            await connection.live.show_scoreboard()
        elif item == "board":
            await connection.live.show_board()
        elif item == "rules":
            await connection.send(RULES_MENU)
        elif item == "reconnect":
            await connection.send({"type": "speak", "text": "The server asks you to reconnect."})
            await connection.send({"type": "disconnect", "reconnect": True})
            await connection.close()
        elif item == "logout":
            await connection.send({"type": "disconnect", "reason": "logged-out"})


    async def _play(self, connection, menu_id, item):
        if item == "back" or not isinstance(item, str):
            connection.live.stop()
            await connection.send(MAIN_MENU)
        elif menu_id == BOARD_ID and item.startswith("cell-"):
            await connection.live.mark(int(item[len("cell-"):]))


class ScriptedGame(Game):
    """Plays the fixed script of --script (see the module's help)."""

    def __init__(self, script):
        self.script = script

    async def on_authorize(self, connection, packet):
        reason = self.script.get("login_failed")
        if reason is not None:
            await connection.send({"type": "login_failed", "reason": reason})
            return
        await super().on_authorize(connection, packet)
        for reply in self.script.get("after_authorize", []):
            await connection.send(reply)

    async def on_packet(self, connection, packet):
        for reply in self.script.get("reply", {}).get(packet.get("type"), []):
            await connection.send(reply)


def main():
    parser = argparse.ArgumentParser(description="The Corvanta demo game server.")
    parser.add_argument("--host", default="localhost")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--script", help="a JSON script to play instead of the demo")
    args = parser.parse_args()
    if args.host not in ("localhost", "127.0.0.1", "::1"):
        parser.error("the demo server listens on loopback only")
    game = DemoGame()
    if args.script:
        with open(args.script, encoding="utf-8") as source:
            game = ScriptedGame(json.load(source))
    print("Demo server on ws://%s:%d" % (args.host, args.port), flush=True)
    try:
        GameServer(game, args.host, args.port).serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
