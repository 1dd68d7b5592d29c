"""The Windows program folder under Wine, as a player on Windows meets it.

Corvanta.exe from the installed program folder (build-windows/program, which
ci/wine-tests installs), with a saved account marked for automatic login (saved by
save-login.exe with the client's own configuration store: the settings file under the
prefix user's APPDATA, the password in Wine's Credential Manager), logs in to the demo
game server on loopback; its authorize packet names Windows and the release platform
"windows"; the main menu arrives; the welcome is in the speech log; F1 (typed with
xdotool on the session's Xvfb) sends a keybind packet for that menu; closing the window
ends the process with status 0. The interface watchdog, on as in every end-to-end
test, writes to its file under the user's folder, whose name the ANSI code page cannot
hold. Wine, its prefix and the program folder are where
./test made them, or the test fails: it never skips.
Run with Debian's /usr/bin/python3 (python3-websockets) inside ci/with-services, through
ci/wine-tests, which makes the prefix and names it in WINEPREFIX.
"""

import json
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

from demo_answers import HELP  # noqa: E402
from demo_server import DemoGame  # noqa: E402
from game_server import GameServer  # noqa: E402
from harness import free_port, wait_until  # noqa: E402

VERSION = "1.0.4.14"
WINDOW_TITLE = "Corvanta " + VERSION
# A safety net only: every wait ends as soon as its condition holds.
WAIT = float(os.environ.get("CORVANTA_E2E_WAIT", "60"))
USER_NAME = "Đào Thị Lan"
PASSWORD = "mật khẩu 東京 \"é\""


def windows_path(path):
    """The path as the Windows programs see it: this machine's root is Z:."""
    return "Z:" + path.replace("/", "\\")


def expected_platform_label():
    """The label Part of the client must give on the prefix's Windows."""
    major, minor, build = (int(n) for n in os.environ["CORVANTA_EXPECT_WINDOWS_VERSION"].split("."))
    if major == 10:
        return "Windows %s AMD64" % ("11" if build >= 22000 else "10")
    return "Windows %d.%d AMD64" % (major, minor)


class WineLogin(unittest.TestCase):
    def setUp(self):
        self.wine = shutil.which("wine")
        prefix = os.environ.get("WINEPREFIX", "")
        self.program = os.path.join(BINARY_DIR, "program", "Corvanta.exe")
        self.save_login = os.path.join(BINARY_DIR, "tests", "save-login.exe")
        # Where ./test put them, or a failure: nothing here is optional.
        if not self.wine:
            self.fail("wine is not installed (./test installs ci/packages.d/windows.txt)")
        if not prefix or not os.path.isfile(os.path.join(prefix, ".corvanta-prefix")):
            self.fail("no Wine prefix made by ci/wine-tests at WINEPREFIX=%r" % prefix)
        for needed in (self.program, self.save_login):
            if not os.path.isfile(needed):
                self.fail("%s is missing: ci/wine-tests installs the program folder" % needed)
        if "CORVANTA_EXPECT_WINDOWS_VERSION" not in os.environ:
            self.fail("ci/wine-tests names the Windows version of its prefix")
        self.profile = os.path.join(prefix, "drive_c", "users", os.environ["USER"])
        self.folder = tempfile.mkdtemp(prefix="corvanta-wine-e2e-")
        self.speech_log = os.path.join(self.folder, "speech.jsonl")
        self.port = free_port()
        self.server = GameServer(DemoGame(), "127.0.0.1", self.port).start()
        self.process = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        self.server.stop()
        if getattr(self, "client_output", None):
            self.client_output.close()
        if os.environ.get("CORVANTA_E2E_KEEP"):
            print("kept", self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)

    def spoken(self):
        if not os.path.exists(self.speech_log):
            return []
        with open(self.speech_log, encoding="utf-8") as log:
            return [json.loads(line)["text"] for line in log if line.strip()]

    def window_id(self):
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % WINDOW_TITLE], capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def client_said(self):
        with open(os.path.join(self.folder, "client.log"), encoding="utf-8", errors="replace") as output:
            return output.read()

    def test_a_saved_login_opens_the_game_on_windows(self):
        saved = subprocess.run([self.wine, self.save_login, "localhost", str(self.port), USER_NAME, PASSWORD],
                               capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(saved.returncode, 0, saved.stderr)
        identities, entry = saved.stdout.split("\n")[:2]
        self.assertEqual(identities, "C:\\users\\%s\\AppData\\Roaming\\Bramblecote\\Corvanta\\identities.json"
                         % os.environ["USER"])
        with open(os.path.join(self.profile, "AppData", "Roaming", "Bramblecote", "Corvanta",
                               "identities.json"), encoding="ascii") as settings:
            self.assertNotIn("khẩu", settings.read(), "the password is never in the settings file")

        env = dict(os.environ)
        env["CORVANTA_SPEECH_LOG"] = windows_path(self.speech_log)
        # The interface watchdog, as in every end-to-end test, its file under the user's
        # folder (whose name the ANSI code page cannot hold).
        stall_log = os.path.join(self.profile, "stalls.jsonl")
        if os.path.exists(stall_log):
            os.remove(stall_log)
        stall_log_windows = "C:\\users\\%s\\stalls.jsonl" % os.environ["USER"]
        env["CORVANTA_STALL_LOG"] = stall_log_windows
        self.client_output = open(os.path.join(self.folder, "client.log"), "w")
        self.process = subprocess.Popen([self.wine, self.program], env=env, stdout=self.client_output,
                                        stderr=subprocess.STDOUT)

        # The automatic login: the main window's own connection, the saved password read back.
        authorize = self.server.wait_for("authorize", timeout=WAIT, connection=1)
        self.assertEqual((authorize["username"], authorize["password"]), (USER_NAME, PASSWORD))
        self.assertEqual(authorize["client"], "corvanta")
        self.assertEqual(authorize["release_platform"], "windows")
        self.assertEqual(authorize["platform"], expected_platform_label())
        self.assertEqual(authorize["version"], VERSION)
        self.assertEqual(list(authorize)[:3], ["client", "release_platform", "platform"])

        welcome = "Welcome to the demo server, %s." % USER_NAME
        wait_until(lambda: welcome in self.spoken(), "the welcome in the speech log", timeout=WAIT)

        # F1 once the main menu is shown: the keybind names that menu and its first row.
        window = wait_until(self.window_id, "the main window on the display", timeout=WAIT)

        def f1_for_the_menu():
            subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=WAIT)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "F1"], capture_output=True, timeout=WAIT)
            try:
                keybind = self.server.wait_for("keybind", timeout=2)
            except TimeoutError:
                return None
            return keybind if keybind.get("menu_id") == "main_menu" else None

        keybind = wait_until(f1_for_the_menu, "a keybind packet for the main menu", timeout=WAIT, interval=0)
        self.assertEqual(keybind["key"], "f1")
        self.assertEqual((keybind["control"], keybind["alt"], keybind["shift"]), (False, False, False))
        self.assertEqual(keybind["menu_index"], 1)
        wait_until(lambda: HELP["main_menu"] in self.spoken(), "the demo's help for the main menu", timeout=WAIT)

        # The player closes the window: the process ends, with status 0.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True, timeout=WAIT)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], capture_output=True, timeout=WAIT)
        self.assertEqual(self.process.wait(WAIT), 0, self.client_said())

        # What it said went to its log file under LOCALAPPDATA too.
        log_file = os.path.join(self.profile, "AppData", "Local", "Corvanta", "corvanta.log")
        with open(log_file, encoding="utf-8", errors="replace") as log:
            self.assertIn("Auto-login: using cached credentials.", log.read())
        self.assertIn("stalls go to " + stall_log_windows, self.client_said())
        self.assertTrue(os.path.isfile(stall_log), "the watchdog's file under the user's folder")
        self.assertNotIn(PASSWORD, self.client_said())


if __name__ == "__main__":
    unittest.main(verbosity=2)
