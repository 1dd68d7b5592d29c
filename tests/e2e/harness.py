"""Runs the real client under the test session and looks at it as a screen reader does.

A test gets a settings folder of its own (APPDATA), a speech log, and a scripted game
server on a free loopback port that the client's local server entry points to. The
client is build/Corvanta; controls are found through AT-SPI by role and name, keys
are typed with xdotool, and what was spoken is read from the speech log.
Run with Debian's /usr/bin/python3 (pyatspi, python3-websockets) inside ci/with-services.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANTA_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BINARY_DIR = os.environ.get("CORVANTA_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "demo_server"))

from game_server import Game, GameServer  # noqa: E402

VERSION = "1.0.4.14"
LOCAL_SERVER_ID = "local_dev_server"
# A safety net only: every wait ends as soon as its condition holds.
# The interface cues of the client's dialogs: the click when the focus moves, a button's press.
FOCUS_CUE = "menuclick.ogg"
PRESS_CUE = "menuenter.ogg"
WAIT = float(os.environ.get("CORVANTA_E2E_WAIT", "20"))
# Every client of the tests runs with the interface watchdog on; the stalls of all tests
# are gathered here (tools/stall_report.py makes a table of them).
STALL_REPORT = os.environ.get("CORVANTA_STALL_REPORT", os.path.join(BINARY_DIR, "e2e-stalls.jsonl"))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, what, timeout=WAIT, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = condition()
        except Exception:  # the tree changes under us while windows come and go
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def keyring_store(entry, secret):
    subprocess.run(["secret-tool", "store", "--label=" + entry, "service", "Corvanta", "username", entry],
                   input=secret.encode(), check=True)


def keyring_lookup(entry):
    found = subprocess.run(["secret-tool", "lookup", "service", "Corvanta", "username", entry],
                           capture_output=True)
    return found.stdout.decode() if found.returncode == 0 else None


def keyring_clear(entry):
    subprocess.run(["secret-tool", "clear", "service", "Corvanta", "username", entry], capture_output=True)


def role_of(accessible):
    try:
        return accessible.getRole()
    except Exception:
        return None


def name_of(accessible):
    try:
        return accessible.name
    except Exception:
        return None


def descendants(root):
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        found.append(node)
        try:
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            children = []
        stack.extend(child for child in reversed(children) if child is not None)
    return found


def states_of(accessible):
    try:
        return accessible.getState()
    except Exception:
        return None


def showing(accessible):
    state = states_of(accessible)
    return state is not None and state.contains(pyatspi.STATE_SHOWING)


class ClientRun(unittest.TestCase):
    """Base class: one scripted server and one client process per test."""

    game = None  # a Game for the server; the plain one accepts every login
    client_env = {}  # more environment for the client; a None value removes the variable

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="corvanta-e2e-")
        self.appdata = os.path.join(self.folder, "appdata")
        self.settings = os.path.join(self.appdata, "Bramblecote", "Corvanta")
        os.makedirs(self.settings)
        self.speech_log = os.path.join(self.folder, "speech.jsonl")
        self.audio_log = os.path.join(self.folder, "audio.jsonl")
        self.port = free_port()
        self.server = GameServer(self.game_for_test(), "127.0.0.1", self.port).start()
        self.process = None
        self.keyring_entries = []
        self.write_identities()

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        # Lines the client queued go on being spoken after it ended; the speakers are
        # the next test's.
        subprocess.run(["spd-say", "--cancel"], capture_output=True)
        self.server.stop()
        if getattr(self, "client_log", None):
            self.client_log.close()
        self.gather_stalls()
        for entry in self.keyring_entries:
            keyring_clear(entry)
        if os.environ.get("CORVANTA_E2E_KEEP"):
            print("kept", self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    def game_for_test(self):
        return self.game or Game()

    # --- settings --------------------------------------------------------------
    def write_identities(self, accounts=None, last_account_id=None):
        """identities.json whose local server entry points at this test's server."""
        server = {"server_id": LOCAL_SERVER_ID, "name": "Local Dev Server", "host": "localhost",
                  "port": str(self.port), "notes": "", "accounts": accounts or {}}
        if last_account_id:
            server["last_account_id"] = last_account_id
        record = {"last_server_id": LOCAL_SERVER_ID, "servers": {LOCAL_SERVER_ID: server}}
        with open(self.identities_path(), "w") as out:
            json.dump(record, out, indent=2)

    def save_account(self, account_id, username, password, auto_login):
        entry = LOCAL_SERVER_ID + "|" + account_id
        keyring_store(entry, password)
        self.keyring_entries.append(entry)
        self.write_identities({account_id: {"account_id": account_id, "username": username, "notes": "",
                                            "auto_login": auto_login}}, account_id)

    def identities_path(self):
        return os.path.join(self.settings, "identities.json")

    def identities(self):
        with open(self.identities_path()) as source:
            return json.load(source)

    def settled_identities(self, quiet=0.5):
        """The settings file once the client has written what it had to (see
        settle_settings): for checks that something was not written."""
        self.settle_settings(quiet)
        return self.identities()

    def settle_settings(self, quiet=0.5):
        """Waits until the settings file has not changed for `quiet` seconds. The client
        writes a burst of changes together, a moment after the last of them (at most
        0.4 s later)."""
        def stamp():
            status = os.stat(self.identities_path())
            return status.st_mtime_ns, status.st_size, status.st_ino
        last = [stamp(), time.monotonic()]

        def settled():
            now = stamp()
            if now != last[0]:
                last[0], last[1] = now, time.monotonic()
            return time.monotonic() - last[1] >= quiet
        wait_until(settled, "the settings file to settle")

    # --- the client --------------------------------------------------------------
    def client_environment(self):
        """The client's environment: this test's folders and logs, the watchdog on."""
        env = dict(os.environ)
        env.update({"APPDATA": self.appdata, "CORVANTA_SPEECH_LOG": self.speech_log,
                    "CORVANTA_AUDIO_LOG": self.audio_log, "CORVANTA_AUDIO_DEVICE": "null",
                    "CORVANTA_STALL_LOG": self.stall_log()})
        env.pop("CORVANTA_USE_LOCAL_SERVER", None)
        return env

    def stall_log(self):
        return os.path.join(self.folder, "stalls.jsonl")

    def gather_stalls(self):
        """Adds this test's stalls, named after the test, to the suite's report."""
        if not os.path.exists(self.stall_log()):
            return
        with open(self.stall_log()) as source:
            lines = [line for line in source.read().splitlines() if line.strip()]
        if not lines:
            return
        with open(STALL_REPORT, "a") as report:
            for line in lines:
                try:
                    stall = json.loads(line)
                except ValueError:
                    continue  # cut short by a client the test killed
                stall["test"] = self.id()
                report.write(json.dumps(stall) + "\n")

    def start_client(self):
        env = self.client_environment()
        for name, value in self.client_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.client_log = open(os.path.join(self.folder, "client.log"), "w")
        self.process = subprocess.Popen([os.path.join(BINARY_DIR, "Corvanta")], env=env,
                                        stdout=self.client_log, stderr=subprocess.STDOUT)
        return self.process

    def application(self):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    continue
            return None
        return wait_until(find, "the client on the accessibility bus")

    def windows(self):
        app = self.application()
        return [app.getChildAtIndex(i) for i in range(app.childCount)]

    def find(self, role, name=None, within=None, timeout=WAIT, visible=True):
        """The first control with this role (and name), waiting for it to appear."""
        def look():
            roots = [within] if within is not None else self.windows()
            for root in roots:
                for node in descendants(root):
                    if role_of(node) == role and (name is None or name_of(node) == name):
                        if not visible or showing(node):
                            return node
            return None
        return wait_until(look, "role %s named %r" % (role, name), timeout)

    def window(self, role, name=None, timeout=WAIT):
        def look():
            for window in self.windows():
                if role_of(window) == role and (name is None or name_of(window) == name) and showing(window):
                    return window
            return None
        return wait_until(look, "window %s %r" % (role, name), timeout)

    def login_dialog(self):
        return self.window(pyatspi.ROLE_DIALOG, "Corvanta login")

    def main_window(self, timeout=WAIT):
        return self.window(pyatspi.ROLE_FRAME, "Corvanta " + VERSION, timeout)

    def open_main_window(self):
        """Starts the client with a saved account that logs in at once; the main window."""
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        window = self.main_window()
        self.server.wait_for("authorize")
        return window

    def press(self, accessible):
        action = accessible.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("click", "press", "activate"):
                action.doAction(i)
                return
        action.doAction(0)

    def set_text(self, accessible, text):
        accessible.queryEditableText().setTextContents(text)

    def text_of(self, accessible):
        text = accessible.queryText()
        return text.getText(0, -1)

    def focused(self, accessible):
        state = states_of(accessible)
        return state is not None and state.contains(pyatspi.STATE_FOCUSED)

    def shown_box(self, message, button=None):
        """A shown message box holding `message` (and, when named, the push button `button`)
        with its shown push buttons by name, or None. A message box is an alert named by its
        title; a dialog whose status line says the same text is no box."""
        for window in self.windows():
            if not showing(window) or role_of(window) != pyatspi.ROLE_ALERT:
                continue
            nodes = descendants(window)
            texts = [name_of(node) or "" for node in nodes if role_of(node) == pyatspi.ROLE_LABEL]
            if any(message in text for text in texts):
                buttons = {name_of(node): node for node in nodes
                           if role_of(node) == pyatspi.ROLE_PUSH_BUTTON and showing(node)}
                if button is None or button in buttons:
                    return window, buttons
        return None

    def dismiss_box(self, message):
        """Waits for a message box holding `message`, then presses its OK button."""
        box, buttons = wait_until(lambda: self.shown_box(message, "OK"), "a message box saying %r" % message)
        self.press(buttons["OK"])
        wait_until(lambda: not showing(box) or box not in self.windows(), "the box to close")

    # --- keys ------------------------------------------------------------------
    def keys(self, *names):
        """Types keys into the client's focused control with xdotool (XTEST)."""
        self.focus_window()
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(names), check=True)

    def focus_window(self):
        """Gives the client's newest window the X input focus, as a window manager does
        for a window that opens. Without one, the focus follows the pointer, which an
        earlier test may have left anywhere."""
        window = self.x_window()
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)

    def ask_to_close(self):
        """Sends the client's newest window the close request a window manager sends for
        its close box (WM_DELETE_WINDOW); returns when it was sent."""
        import ctypes
        import ctypes.util
        window = int(self.x_window())
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(None)
        # An XClientMessageEvent: type, serial, send_event, display, window, message_type,
        # format, then five longs of data (the event is padded to 24 longs).
        event = (ctypes.c_long * 24)()
        event[0] = 33  # ClientMessage
        event[3] = display
        event[4] = window
        event[5] = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event[6] = 32
        event[7] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)

    def type_text(self, text):
        window = self.x_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)

    def x_window(self):
        def look():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            return ids[-1] if ids else None
        return wait_until(look, "the client's X window")

    # --- speech ----------------------------------------------------------------
    def spoken(self):
        if not os.path.exists(self.speech_log):
            return []
        with open(self.speech_log) as source:
            return [json.loads(line) for line in source if line.strip()]

    def played(self, prefix=""):
        """Assets the audio engine started, in order, whose names start with `prefix`."""
        if not os.path.exists(self.audio_log):
            return []
        with open(self.audio_log) as source:
            lines = [json.loads(line) for line in source if line.strip()]
        return [line["asset"] for line in lines if line.get("event") == "play"
                and str(line.get("asset", "")).startswith(prefix)]

    def ui_cues(self, asset):
        """How many times the audio engine started `asset` on the interface bus."""
        if not os.path.exists(self.audio_log):
            return 0
        with open(self.audio_log) as source:
            lines = [json.loads(line) for line in source if line.strip()]
        return sum(1 for line in lines
                   if line.get("event") == "play" and line.get("asset") == asset and line.get("bus") == "ui")

    def wait_spoken(self, text, interrupt=None):
        def look():
            for line in self.spoken():
                if line["text"] == text and (interrupt is None or line["interrupt"] == interrupt):
                    return line
            return None
        return wait_until(look, "speech %r; spoken so far: %r" % (text, self.spoken()))


def main():
    unittest.main(verbosity=2)
