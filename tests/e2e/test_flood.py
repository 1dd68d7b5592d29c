#!/usr/bin/python3
"""A server that sends faster than the window can handle: refreshes of a 1000-row menu
as fast as its socket takes them. A key the player presses meanwhile reaches the server
while the flood still goes on, the server is held back instead of the client's memory
filling, and no refresh is lost or reordered."""

import json

from flood_support import FloodGame, board, line
from harness import ClientRun, main, wait_until

# Refreshes the server may send at most; the client is far behind long before.
LIMIT = 3000
# How far the server may run ahead of what the window has handled: the queue's bound
# and the socket buffers between the two (a refresh is about 60 KB).
MOST_AHEAD = 1000


class Flood(ClientRun):
    def game_for_test(self):
        self.flood = FloodGame(LIMIT)
        return self.flood

    def handled(self):
        with open(self.speech_log) as source:
            return [json.loads(text)["text"] for text in source if text.strip()]

    def test_a_key_during_a_flood_reaches_the_server_and_nothing_is_lost(self):
        self.open_main_window()
        self.server.send(board(0))
        self.wait_spoken("Connected to server version demo-1.")
        running = self.server.run(self.flood.flood)
        wait_until(lambda: self.flood.sent >= 300, "the flood to be under way")
        self.keys("F1")
        wait_until(lambda: self.flood.keys, "the key at the server", timeout=120)
        _, sent_by_then = self.flood.keys[0]
        self.assertLess(sent_by_then, LIMIT, "the key reached the server only after the flood")
        refreshes = [text for text in self.handled() if text.startswith("refresh ")]
        self.assertLess(sent_by_then - len(refreshes), MOST_AHEAD, "the server was not held back")
        running.result(30)
        wait_until(lambda: [t for t in self.handled() if t.startswith("refresh ")] ==
                   [line(n) for n in range(self.flood.sent)], "every refresh, in order", timeout=120)
        self.assertIsNone(self.process.poll())


if __name__ == "__main__":
    main()
