#!/usr/bin/python3
"""Key to wire: how long from an X key event to the `keybind` frame arriving at a game
server on loopback, measured on the real client.

The client (build/Corvanta, or the one under CORVANTA_BINARY_DIR) logs in to a
scripted server and shows a menu; the benchmark then presses F1 PRESSES times with
XTEST, each press timed from just before the X server gets the event to the moment
the server has read the frame. Prints the median, the 99th percentile and the
slowest press. Run inside ci/with-services (bench/keys/run.sh does).

NO_AT_BRIDGE=1 runs the client without the accessibility bridge, to tell the
client's own part from the time the toolkit spends reporting each key to the
accessibility bus (what a screen reader listens to); the window is then found
through X alone.
"""

import ctypes
import os
import queue
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import pyatspi  # noqa: E402

from harness import ClientRun, Game, wait_until  # noqa: E402

PRESSES = int(os.environ.get("PRESSES", "500"))
XK_F1 = 0xFFBE


class TimedGame(Game):
    """Notes when each `keybind` frame has been read, on the server's own thread."""

    def __init__(self):
        self.arrivals = queue.Queue()

    async def on_packet(self, connection, packet):
        if packet.get("type") == "keybind":
            self.arrivals.put(time.perf_counter())


class XTest:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display; run inside ci/with-services")

    def key(self, keysym, down):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Bench(ClientRun):
    game = TimedGame()

    def runTest(self):  # unittest's default name; the benchmark is run by hand
        pass


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    run = Bench()
    run.setUp()
    xtest = XTest()
    try:
        run.save_account("acc-1", "kim", "password", auto_login=True)
        run.start_client()
        run.server.wait_for("authorize")
        run.server.send({"type": "menu", "menu_id": "bench", "items": [{"text": "Only row", "id": "only"}]})
        game = run.game
        if os.environ.get("NO_AT_BRIDGE"):
            # Without the accessibility tree: press until the first frame arrives.
            def answered():
                run.keys("F1")
                try:
                    return game.arrivals.get(timeout=0.5)
                except queue.Empty:
                    return None
            wait_until(answered, "the first keybind")
        else:
            table = run.find(pyatspi.ROLE_TABLE, "Menu", within=run.main_window())
            run.keys("Down")  # activates the X window and gives the list the keyboard
            wait_until(lambda: run.focused(table), "the menu to have the focus")
        latencies = []
        for _ in range(PRESSES):
            started = time.perf_counter()
            xtest.key(XK_F1, True)
            arrived = game.arrivals.get(timeout=10)
            xtest.key(XK_F1, False)
            latencies.append((arrived - started) * 1000.0)
        print("key to wire, %d presses of F1: median %.3f ms, p99 %.3f ms, max %.3f ms"
              % (len(latencies), statistics.median(latencies), percentile(latencies, 0.99), max(latencies)))
    finally:
        xtest.close()
        run.tearDown()


if __name__ == "__main__":
    main()
