#!/usr/bin/python3
"""Start-up figures of the real client (not a test; prints medians).

  ci/with-services /usr/bin/python3 tests/e2e/startup_figures.py [runs] [--sound-card]

With --sound-card the client plays on the session's sound server (PulseAudio's default
output) as a player's would, instead of the null device the tests use.

1. Wall time from process start until the login dialog's X window is mapped.
2. Resident memory (VmRSS, and its peak VmHWM) of the login dialog, and once the main
   window is open (automatic login against a local game server), each read from /proc
   one second after the window appeared.
3. With --sound-card: the time from process start until the login dialog's first sound
   (the focus cue of its first control) arrives from the default sink's monitor, and how
   long it is heard there: a sound whose start was lost is heard shorter (menuclick.ogg
   lasts 35 ms, so three or four 10 ms windows).

With --mappings the last run's resident memory of the login dialog and of the main window
is also shown by mapping (/proc/PID/smaps): each shared library with all its segments,
the heap, the anonymous mappings and the rest, largest first.
"""

import array
import os
import statistics
import subprocess
import sys
import threading
import time
import unittest

from harness import ClientRun, wait_until


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    return found.stdout.split()


def memory_kib(pid, field):
    """VmRSS (resident now) or VmHWM (the most it was resident)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def resident_kib(pid):
    return memory_kib(pid, "VmRSS")


def resident_by_mapping(pid):
    """{mapping: resident KiB}: a file's segments together under its name, anonymous
    mappings (thread stacks, arenas, the toolkit's caches) as "[anonymous]"."""
    totals = {}
    name = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            fields = line.split()
            if "-" in fields[0] and ":" not in fields[0]:
                name = os.path.basename(fields[5]) if len(fields) > 5 else "[anonymous]"
                if len(fields) > 5 and fields[5].startswith("["):
                    name = fields[5]
            elif fields[0] == "Rss:":
                totals[name] = totals.get(name, 0) + int(fields[1])
    return totals


class Speakers:
    """The default sink's monitor, recorded from now on as whether each 10 ms is loud,
    each window with the moment it arrived (10 ms of latency asked for)."""

    def __init__(self):
        self.windows = []  # (arrived, loud)
        self.process = subprocess.Popen(
            ["parec", "-d", "@DEFAULT_MONITOR@", "--format=float32le", "--rate=48000", "--channels=1", "--raw",
             "--latency-msec=10"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            chunk = self.process.stdout.read(480 * 4)
            if len(chunk) < 480 * 4:
                return
            window = array.array("f", chunk)
            # The peak, not the loudness: cheap enough that the reader never falls behind.
            self.windows.append((time.monotonic(), max(max(window), -min(window)) > 0.05))

    def first_sound(self, since):
        """Seconds from `since` until the first sound that arrived after it, and how long
        that sound was heard (ms); None when none came."""
        later = [(arrived, loud) for arrived, loud in self.windows if arrived >= since]
        start = next((i for i, (_, loud) in enumerate(later) if loud), None)
        if start is None:
            return None
        end = start
        while end < len(later) and later[end][1]:
            end += 1
        return later[start][0] - since, (end - start) * 10

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


class Figures(ClientRun):
    dialog_ms = []
    dialog_rss_mib = []
    dialog_hwm_mib = []
    rss_mib = []
    hwm_mib = []
    first_sound_ms = []
    first_sound_length_ms = []

    sound_card = False
    mappings = {}  # what: the last run's resident_by_mapping

    def setUp(self):
        super().setUp()
        if Figures.sound_card:
            self.client_env = dict(self.client_env, CORVANTA_AUDIO_DEVICE=None)

    def test_dialog_time(self):
        speakers = Speakers() if Figures.sound_card else None
        # The recording runs before the client starts, and the sound server has been idle
        # as long before every run: the first stream's start waits for the server's sink
        # to come round from what it rendered ahead while idle (two seconds on the null
        # sinks of the test session), which would otherwise depend on the run before.
        time.sleep(2.5 if speakers else 0.3)
        start = time.monotonic()
        process = self.start_client()
        wait_until(lambda: visible_windows(process.pid), "the login dialog", interval=0.005)
        Figures.dialog_ms.append((time.monotonic() - start) * 1000)
        time.sleep(1)
        Figures.dialog_rss_mib.append(memory_kib(process.pid, "VmRSS") / 1024)
        Figures.dialog_hwm_mib.append(memory_kib(process.pid, "VmHWM") / 1024)
        Figures.mappings["login dialog"] = resident_by_mapping(process.pid)
        if speakers:
            time.sleep(1)
            speakers.stop()
            heard = speakers.first_sound(start)
            if heard:
                Figures.first_sound_ms.append(heard[0] * 1000)
                Figures.first_sound_length_ms.append(heard[1])

    def test_main_window_memory(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        process = self.start_client()
        self.main_window()
        self.server.wait_for("authorize")
        time.sleep(1)
        Figures.rss_mib.append(memory_kib(process.pid, "VmRSS") / 1024)
        Figures.hwm_mib.append(memory_kib(process.pid, "VmHWM") / 1024)
        Figures.mappings["main window"] = resident_by_mapping(process.pid)


def report(what, unit, values):
    if values:
        print("%s: median %.1f %s (runs: %s)" % (what, statistics.median(values), unit,
                                                ", ".join("%.1f" % v for v in values)))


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
    report("login dialog shown", "ms", Figures.dialog_ms)
    report("resident memory, login dialog (VmRSS)", "MiB", Figures.dialog_rss_mib)
    report("peak resident memory, login dialog (VmHWM)", "MiB", Figures.dialog_hwm_mib)
    report("resident memory, main window open (VmRSS)", "MiB", Figures.rss_mib)
    report("peak resident memory, main window open (VmHWM)", "MiB", Figures.hwm_mib)
    report("login dialog's first sound heard", "ms after the start", Figures.first_sound_ms)
    report("login dialog's first sound heard for", "ms", Figures.first_sound_length_ms)
    if "--mappings" in sys.argv[1:]:
        for what, totals in Figures.mappings.items():
            print("\nresident by mapping, %s (last run; KiB):" % what)
            for name, kib in sorted(totals.items(), key=lambda item: -item[1]):
                if kib >= 64:
                    print("%8d  %s" % (kib, name))
            print("%8d  (%d mappings under 64 KiB each)" % (
                sum(kib for kib in totals.values() if kib < 64), sum(1 for kib in totals.values() if kib < 64)))
