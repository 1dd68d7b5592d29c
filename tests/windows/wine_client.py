"""Runs the Windows client under Wine for the end-to-end tests of the Wine stage.

ci/wine-tests runs them: it has made the Wine prefix (WINEPREFIX), started its server,
installed the program folder into build-windows/program and entered the test session
(Xvfb). A test gets a program folder of its own (hard links to the installed one, so
a file put there or taken out touches no other test), a scratch folder for the logs,
a scripted game server on a free loopback port, and a login saved in the prefix's
settings folder and Credential Manager with the client's own code (save-login.exe).
Run with Debian's /usr/bin/python3 (python3-websockets).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANTA_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BINARY_DIR = os.environ.get("CORVANTA_BINARY_DIR", os.path.join(SOURCE_DIR, "build-windows"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "demo_server"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from game_server import Game, GameServer  # noqa: E402,F401  (Game: for the tests' servers)
from harness import free_port, wait_until as harness_wait_until  # noqa: E402

INSTALLED_PROGRAM = os.path.join(BINARY_DIR, "program")
SAVE_LOGIN = os.path.join(BINARY_DIR, "tests", "save-login.exe")
NVDA_STAND_IN = os.path.join(BINARY_DIR, "wine", "nvda-stand-in", "nvdaControllerClient64.dll")
NVDA_CLIENT = "nvdaControllerClient64.dll"
WINDOW_DRIVER = os.path.join(BINARY_DIR, "tests", "window-driver.exe")
# A safety net only: every wait ends as soon as its condition holds.
WAIT = float(os.environ.get("CORVANTA_E2E_WAIT", "60"))


def windows_path(path):
    """A path of this machine as Windows programs under Wine name it: C: is the prefix's
    drive_c, Z: the root of this machine."""
    path = os.path.abspath(path)
    drive_c = os.path.join(os.environ.get("WINEPREFIX", "/nonexistent"), "drive_c")
    if path == drive_c or path.startswith(drive_c + "/"):
        return "C:" + path[len(drive_c):].replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


def wait_until(condition, what, timeout=WAIT, interval=0.1):
    return harness_wait_until(condition, what, timeout=timeout, interval=interval)


def require_wine_stage(test):
    """A run outside the Wine stage fails: nothing here may pass by skipping."""
    for name in ("WINEPREFIX", "DISPLAY"):
        if not os.environ.get(name):
            test.fail("%s is not set: run the Wine tests through ci/wine-tests" % name)
    if not os.path.isfile(os.path.join(INSTALLED_PROGRAM, "Corvanta.exe")):
        test.fail("no installed program folder in %s (ci/wine-tests makes it)" % INSTALLED_PROGRAM)


def copy_program_folder(target):
    """The installed program folder as hard links under `target` (files replaced there
    are replaced by a new file, never written through the link)."""
    shutil.copytree(INSTALLED_PROGRAM, target, copy_function=os.link)
    return target


def run_wine(*args, env=None, check=True, timeout=WAIT):
    """Runs a Windows program to its end. Its output goes through files, not pipes: a
    helper that Wine starts for the session (its desktop process, for one) would inherit
    a pipe and hold it open long after the program ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        finished = subprocess.run(["wine", *args], env=env, stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(finished.args, finished.returncode,
                                             out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"))
    if check:
        result.check_returncode()
    return result


def processes_started_from(folder):
    """The Linux ids of the Wine processes whose command line names `folder`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as source:
                command = source.read().decode("utf-8", "replace")
        except OSError:
            continue
        if folder in command or windows_path(folder).lower() in command.lower():
            found.append(int(entry))
    return found


def drive(*arguments):
    """One window-driver command on the client's windows; whether it succeeded."""
    return run_wine(WINDOW_DRIVER, *arguments, check=False).returncode == 0


def until_driven(*arguments):
    """A window-driver command, tried until the window and its control are there."""
    wait_until(lambda: drive(*arguments), "window-driver " + " ".join(arguments))


def save_login(port, username, password):
    """A verified login of `username` on the local server at `port`, marked for automatic
    login, saved as the login dialog saves it; the settings folder starts afresh."""
    saved = run_wine(SAVE_LOGIN, "127.0.0.1", str(port), username, password, check=False)
    if saved.returncode != 0:
        raise AssertionError("save-login failed: %s %s" % (saved.stdout, saved.stderr))
    identities, credential = saved.stdout.splitlines()[-2:]
    return identities, credential


class WineClientRun(unittest.TestCase):
    """Base class: a program folder, a game server and one Wine client per test."""

    game = None  # the Game the server runs; the plain one accepts every login

    def setUp(self):
        require_wine_stage(self)
        self.folder = tempfile.mkdtemp(prefix="corvanta-wine-")
        self.program = copy_program_folder(os.path.join(self.folder, "program"))
        self.speech_log = os.path.join(self.folder, "speech.jsonl")
        self.port = free_port()
        self.server = GameServer(self.game or Game(), "127.0.0.1", self.port).start()
        self.process = None
        self.client_output = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        if self.client_output:
            self.client_output.close()
        self.server.stop()
        if os.environ.get("CORVANTA_E2E_KEEP"):
            print("kept", self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    def start_client(self, extra_env=None):
        env = dict(os.environ)
        env.update({"CORVANTA_SPEECH_LOG": windows_path(self.speech_log), "CORVANTA_AUDIO_DEVICE": "null"})
        env.update(extra_env or {})
        self.client_output = open(os.path.join(self.folder, "client.log"), "w")
        self.process = subprocess.Popen(["wine", os.path.join(self.program, "Corvanta.exe")], env=env,
                                        stdout=self.client_output, stderr=subprocess.STDOUT)
        return self.process

    def client_log(self):
        with open(os.path.join(self.folder, "client.log"), errors="replace") as source:
            return source.read()

    def spoken(self):
        import json
        if not os.path.exists(self.speech_log):
            return []
        with open(self.speech_log, encoding="utf-8") as source:
            return [json.loads(line) for line in source if line.strip()]

    def wait_spoken(self, text):
        return wait_until(lambda: any(line["text"] == text for line in self.spoken()),
                          "speech %r; spoken so far: %r" % (text, self.spoken()))

    def x_window(self):
        """The client's main window on the session's display."""
        def look():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Corvanta"],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            return ids[-1] if ids else None
        return wait_until(look, "the client's window")

    def keys(self, *names):
        window = self.x_window()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=WAIT)
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True, timeout=WAIT)


def main_of():
    unittest.main(verbosity=2)
