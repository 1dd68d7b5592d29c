#!/usr/bin/python3
"""Start-up figures of the real client (not a test; prints medians).

  ci/with-services /usr/bin/python3 tests/e2e/startup_figures.py [runs] [--sound-card]

With --sound-card the client plays on the session's sound server (PulseAudio's default
output) as a player's would, instead of the null device the tests use.

1. Wall time from process start until the login dialog's X window is mapped.
2. Resident memory once the main window is open (automatic login against a local
   game server), read from /proc one second after the window appeared.
"""

import os
import statistics
import subprocess
import sys
import time
import unittest

from harness import ClientRun, wait_until


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return found.stdout.split()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Figures(ClientRun):
    dialog_ms = []
    rss_mib = []

    sound_card = False

    def setUp(self):
        super().setUp()
        if Figures.sound_card:
            self.client_env = dict(self.client_env, CORVANTA_AUDIO_DEVICE=None)

    def test_dialog_time(self):
        start = time.monotonic()
        process = self.start_client()
        wait_until(lambda: visible_windows(process.pid), "the login dialog", interval=0.005)
        Figures.dialog_ms.append((time.monotonic() - start) * 1000)

    def test_main_window_memory(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        process = self.start_client()
        self.main_window()
        self.server.wait_for("authorize")
        time.sleep(1)
        Figures.rss_mib.append(resident_kib(process.pid) / 1024)


if __name__ == "__main__":
    Figures.sound_card = "--sound-card" in sys.argv[1:]
    numbers = [argument for argument in sys.argv[1:] if argument.isdigit()]
    runs = int(numbers[0]) if numbers else 7
    for _ in range(runs):
        suite = unittest.TestSuite([Figures("test_dialog_time"), Figures("test_main_window_memory")])
        result = unittest.TextTestRunner(stream=open(os.devnull, "w")).run(suite)
        if not result.wasSuccessful():
            print(result.failures + result.errors)
            sys.exit(1)
    print("login dialog shown: median %.0f ms (runs: %s)" % (statistics.median(Figures.dialog_ms),
                                                           ", ".join("%.0f" % v for v in Figures.dialog_ms)))
    print("resident memory, main window open: median %.1f MiB (runs: %s)" % (
        statistics.median(Figures.rss_mib), ", ".join("%.1f" % v for v in Figures.rss_mib)))
