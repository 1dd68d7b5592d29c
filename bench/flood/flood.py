#!/usr/bin/python3
"""The real window under a flood: a loopback server sends refreshes of a 1000-row menu
(each followed by a numbered `speak` line) as fast as its socket takes them, for a
while, and the player presses F1 every half second meanwhile. Printed: the client's
resident memory before the flood and at its largest and last during it, refreshes sent
and handled per second, and how long each key took from the press to the server.

Run inside the test session, from a build with the window:
    ci/with-services /usr/bin/python3 bench/flood/flood.py [--seconds 30]
(CORVANTA_BINARY_DIR names another build.) Keys are pressed with XTEST, each timed from
just before the X server gets it to the moment the server has read its `keybind`.
"""

import argparse
import json
import os
import statistics
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "bench", "keys"))

from flood_support import FloodGame, board  # noqa: E402
from harness import ClientRun  # noqa: E402
from key_to_wire import XK_F1, XTest  # noqa: E402
from startup_figures import resident_kib  # noqa: E402

ARGS = None


class FloodFigures(ClientRun):
    def game_for_test(self):
        self.flood = FloodGame(limit=10 ** 9)
        return self.flood

    def handled(self):
        with open(self.speech_log) as source:
            return sum(1 for text in source if text.strip() and json.loads(text)["text"].startswith("refresh "))

    def test_figures(self):
        self.open_main_window()
        self.server.send(board(0))
        self.wait_spoken("Connected to server version demo-1.")
        time.sleep(1)
        before = resident_kib(self.process.pid)
        presses = int(ARGS.seconds * 2)
        running = self.server.run(lambda connection: self.flood.flood(connection, until_keys=presses))
        samples = []
        pressed = []
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                samples.append(resident_kib(self.process.pid))
                time.sleep(0.25)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        start = time.monotonic()
        self.focus_window()
        xtest = XTest()
        try:
            for n in range(presses):
                time.sleep(0.5)
                pressed.append(time.perf_counter())
                xtest.key(XK_F1, True)
                xtest.key(XK_F1, False)
        finally:
            xtest.close()
        running.result(60)
        elapsed = time.monotonic() - start
        stop.set()
        sampler.join()
        sent = self.flood.sent
        handled = self.handled()
        latencies = [(at - press) * 1000 for (at, _), press in zip(self.flood.keys, pressed)]
        print("resident memory: %.1f MiB before the flood, largest %.1f MiB, last %.1f MiB" %
              (before / 1024, max(samples) / 1024, samples[-1] / 1024))
        print("refreshes: %d sent, %d handled in %.1f s (%.0f/s handled)" % (sent, handled, elapsed, handled / elapsed))
        print("keys: %d pressed, %d reached the server; press to server median %.1f ms, p95 %.1f ms, max %.1f ms" %
              (presses, len(self.flood.keys), statistics.median(latencies),
               sorted(latencies)[int(len(latencies) * 0.95) - 1], max(latencies)))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
