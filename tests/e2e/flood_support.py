"""A server that sends refreshes of a 1000-row menu as fast as its socket takes them,
each followed by a numbered `speak` line, until the player's key reaches it."""

import asyncio
import time

from harness import Game

ROWS = 1000


def board(number):
    # One row changes in each refresh, as on a live scoreboard.
    changed = number % ROWS
    items = [{"text": "Player %d: %d points" % (i, number if i == changed else i), "id": "row-%d" % i}
             for i in range(ROWS)]
    return {"type": "menu", "menu_id": "flood_board", "items": items}


def line(number):
    return "refresh %d" % number


class FloodGame(Game):
    def __init__(self, limit):
        self.limit = limit
        self.sent = 0
        self.keys = []  # (time received, refreshes sent by then) per keybind
        self.flooding = False

    async def on_packet(self, connection, packet):
        if packet.get("type") == "keybind":
            self.keys.append((time.perf_counter(), self.sent))

    async def flood(self, connection, until_keys=1):
        """Sends refreshes until `until_keys` keys arrived or the limit is reached; every
        send waits while the socket is full (TCP's flow control)."""
        self.flooding = True
        try:
            while self.sent < self.limit and len(self.keys) < until_keys:
                await connection.send(board(self.sent))
                await connection.send({"type": "speak", "text": line(self.sent)})
                self.sent += 1
                await asyncio.sleep(0)
        finally:
            self.flooding = False
