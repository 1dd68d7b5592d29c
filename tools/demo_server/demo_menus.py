"""Menus of the demo server that show what the client does with a live game: a
scoreboard that the server refreshes in place while the player reads it, a board
played with the arrow keys as a grid, and a request to reconnect."""

import asyncio

import websockets

SCOREBOARD_ID = "scoreboard"
BOARD_ID = "board"
BOARD_WIDTH = 3

PLAYERS = ["Robin", "Kim", "Ana", "Minh"]


def scoreboard_menu(round_number, scores):
    """The scoreboard after `round_number` rounds: one row per player, best first, and
    the rows keep their ids so the client updates them in place."""
    order = sorted(PLAYERS, key=lambda name: (-scores[name], name))
    items = [{"text": "Round %d of 5" % round_number, "id": "round"}]
    for name in order:
        items.append({"text": "%s: %d points" % (name, scores[name]), "id": "player-" + name,
                      "sound": "chat.ogg" if name == order[0] else None})
    if round_number >= 5:
        items.append({"text": "Winner: %s" % order[0], "id": "winner", "sound": "notify.ogg"})
    items.append({"text": "Back", "id": "back"})
    return {"type": "menu", "menu_id": SCOREBOARD_ID, "items": items}


def board_menu(cells, position=None):
    """A tic-tac-toe board of nine rows laid out as three columns."""
    items = []
    for index, mark in enumerate(cells):
        row, column = divmod(index, BOARD_WIDTH)
        items.append({"text": "%s%d %s" % ("abc"[column], row + 1, mark or "empty"), "id": "cell-%d" % index})
    items.append({"text": "Back", "id": "back"})
    packet = {"type": "menu", "menu_id": BOARD_ID, "items": items, "grid_enabled": True,
              "grid_width": BOARD_WIDTH, "multiletter_enabled": False}
    if position is not None:
        packet["position"] = position
    return packet


class LiveMenus:
    """The scoreboard and the board of one connection."""

    def __init__(self, connection):
        self.connection = connection
        self.cells = [None] * (BOARD_WIDTH * BOARD_WIDTH)
        self._scoreboard = None

    async def show_scoreboard(self):
        self.stop()
        self._scoreboard = asyncio.ensure_future(self._run_scoreboard())

    async def _run_scoreboard(self):
        try:
            await self._play_rounds()
        except websockets.ConnectionClosed:
            pass  # the player left; nothing more to show

    async def _play_rounds(self):
        scores = {name: 0 for name in PLAYERS}
        for round_number in range(1, 6):
            await self.connection.send(scoreboard_menu(round_number, scores))
            await asyncio.sleep(2)
            for offset, name in enumerate(PLAYERS):
                scores[name] += (round_number * 7 + offset * 5) % 6 + 1
        await self.connection.send(scoreboard_menu(5, scores))
        await self.connection.send({"type": "speak", "buffer": "game", "text": "The game is over."})

    def stop(self):
        if self._scoreboard is not None:
            self._scoreboard.cancel()
            self._scoreboard = None

    async def show_board(self):
        self.stop()
        await self.connection.send(board_menu(self.cells))

    async def mark(self, index):
        """Marks a cell for the player and answers with a refresh of the same board."""
        if self.cells[index] is None:
            self.cells[index] = "X"
            await self.connection.send({"type": "speak", "buffer": "game", "text": "You take %s." %
                                        board_menu(self.cells)["items"][index]["text"].split()[0]})
            free = [i for i, mark in enumerate(self.cells) if mark is None]
            if free:
                self.cells[free[len(free) // 2]] = "O"
        else:
            await self.connection.send({"type": "speak", "buffer": "game", "text": "That cell is taken."})
        if all(self.cells):
            self.cells = [None] * len(self.cells)
            await self.connection.send({"type": "speak", "buffer": "game", "text": "The board is full; a new one."})
        await self.connection.send(board_menu(self.cells))
