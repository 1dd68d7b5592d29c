"""Orca, the screen reader, in the test session, and what it said.

Orca runs with a settings folder of its own (--user-prefs) and writes its debug output
to a file (--debug-file); every utterance is a "SPEECH OUTPUT: '...'" line there, spoken
or not (speech-dispatcher may be silent). Its settings folder holds an
orca-customizations.py, which Orca runs at start: it makes the debug file line-buffered
(Orca leaves it block-buffered, so the last lines would reach the file only when more
follow) and turns off the echo of keys, which would only add "tab" and "left shift".

Orca is started without --replace: that option kills every Orca of the same user with
SIGKILL, also outside this session (a player's own screen reader, or another test run).
It is ready once its event listeners are registered and its loop starts: the line
"ORCA: Starting ATSPI registry." Events sent after that reach it, in order.
"""

import os
import re
import shutil
import signal
import subprocess
import time

from harness import WAIT

CUSTOMIZATIONS = """\
from orca import debug, settings
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
settings.enableKeyEcho = False
"""
READY = "ORCA: Starting ATSPI registry."
# "HH:MM:SS.ffffff - SPEECH OUTPUT: 'text'" then, on the same line, an optional voice
# name and the voice settings as a dictionary.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\{.*\})?$")
# A line that continues the one before (a text with a line break): Orca indents it.
CONTINUED = " " * 18


class ScreenReader:
    def __init__(self, folder):
        self.prefs = os.path.join(folder, "orca-prefs")
        os.makedirs(self.prefs, exist_ok=True)
        with open(os.path.join(self.prefs, "orca-customizations.py"), "w") as out:
            out.write(CUSTOMIZATIONS)
        self.debug_file = os.path.join(folder, "orca-debug.txt")
        self.output = os.path.join(folder, "orca-output.txt")
        self.process = None
        self.lines = []
        self._offset = 0
        self._open = None  # an utterance whose next line is not read yet

    def start(self):
        orca = shutil.which("orca")
        if orca is None:
            raise AssertionError("Orca is not installed (ci/packages.d/screen-reader.txt lists it)")
        env = dict(os.environ)
        # Orca's own windows stay off the accessibility bus, and its role names English.
        env.update({"NO_AT_BRIDGE": "1", "LANG": "C.UTF-8", "LANGUAGE": "en", "LC_ALL": "C.UTF-8"})
        env.pop("GTK_MODULES", None)
        with open(self.output, "w") as output:
            self.process = subprocess.Popen([orca, "--user-prefs", self.prefs, "--debug-file", self.debug_file],
                                            env=env, stdout=output, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT
        while not self._says(READY):
            if self.process.poll() is not None:
                raise AssertionError("Orca ended with status %s before it was ready: %s" %
                                     (self.process.returncode, self._tail(self.output)))
            if time.monotonic() > deadline:
                raise AssertionError("Orca did not start listening; its debug output ends: " +
                                     self._tail(self.debug_file))
            time.sleep(0.05)

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)

    def spoken(self):
        """Every utterance so far, in order."""
        if not os.path.exists(self.debug_file):
            return self.lines
        with open(self.debug_file, "rb") as source:
            source.seek(self._offset)
            chunk = source.read()
        # Whole lines only; the rest is read with its end. An utterance is complete
        # once a line follows that does not continue it (Orca writes several after
        # each one).
        whole = chunk[:chunk.rfind(b"\n") + 1]
        self._offset += len(whole)
        for line in whole.decode("utf-8", "replace").split("\n")[:-1]:
            if self._open is not None and line.startswith(CONTINUED):
                self._open += " " + line.strip()
                continue
            if self._open is not None:
                self._add(self._open)
                self._open = None
            if "SPEECH OUTPUT: '" in line:
                self._open = line[line.index("SPEECH OUTPUT: '"):]
        return self.lines

    def _add(self, utterance):
        found = SPOKEN.match(utterance)
        self.lines.append(found.group(1) if found else utterance[len("SPEECH OUTPUT: '"):])

    def _says(self, text):
        if not os.path.exists(self.debug_file):
            return False
        with open(self.debug_file, errors="replace") as source:
            return text in source.read()

    @staticmethod
    def _tail(path, size=3000):
        if not os.path.exists(path):
            return "(nothing)"
        with open(path, errors="replace") as source:
            return source.read()[-size:]
