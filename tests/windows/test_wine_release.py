"""The Windows release files, as a player meets them, under Wine.

The installer (corvanta-VERSION-windows-x86_64-setup.exe, which the corvanta_release
target makes in build-windows/) installs silently, without administrator rights, into
the user's own programs folder, with a Start menu entry and an entry in the user's
apps list; the installed client logs in to the demo game; the silent uninstall removes
the program folder, the Start menu entry and the apps-list entry, and leaves the
player's settings folder alone. The release archive is the program folder under one
top folder, with the pinned DLLs.
Run by ci/wine-tests (its prefix, whose user has a name with "Đ", "é" and Chinese
characters, so every path here has them too).
"""

import hashlib
import os
import shutil
import signal
import subprocess
import zipfile

from wine_client import BINARY_DIR, INSTALLED_PROGRAM, SOURCE_DIR, WAIT, WineClientRun, drive, main_of, \
    processes_started_from, run_wine, save_login, until_driven, wait_until, windows_path

from demo_server import DemoGame  # noqa: E402  (wine_client put the demo server on the path)

VERSION = os.environ.get("CORVANTA_VERSION", "")
RELEASE = "corvanta-%s-windows-x86_64" % VERSION
SETUP = os.path.join(BINARY_DIR, RELEASE + "-setup.exe")
ARCHIVE = os.path.join(BINARY_DIR, RELEASE + ".zip")
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvanta"


def profile():
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", os.environ["USER"])


def install_folder():
    return os.path.join(profile(), "AppData", "Local", "Programs", "Corvanta")


def start_menu_entry():
    return os.path.join(profile(), "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                        "Corvanta.lnk")


def settings_folder():
    return os.path.join(profile(), "AppData", "Roaming", "Bramblecote", "Corvanta")


def uninstall_entry(scratch):
    """The apps-list entry's values (text or number), or None when there is none. Read
    through an export, which Windows writes in UTF-16, so no console code page is in the way."""
    exported = os.path.join(scratch, "uninstall.reg")
    if os.path.exists(exported):
        os.remove(exported)
    done = run_wine("reg", "export", UNINSTALL_KEY, windows_path(exported), "/y", check=False)
    if done.returncode != 0 or not os.path.exists(exported):
        return None
    with open(exported, "rb") as source:
        text = source.read().decode("utf-16")
    values = {}
    for line in text.splitlines():
        if not line.startswith('"'):
            continue
        name, _, value = line.partition("=")
        name = name.strip('"')
        if value.startswith("dword:"):
            values[name] = int(value[len("dword:"):], 16)
        else:
            values[name] = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    return values


class Release(WineClientRun):
    game = DemoGame()

    def setUp(self):
        super().setUp()
        for needed in (SETUP, ARCHIVE):
            if not VERSION or not os.path.isfile(needed):
                self.fail("%s is missing: the corvanta_release target makes it (./test builds it)" % needed)
        self.remove_installation()

    def tearDown(self):
        super().tearDown()
        self.remove_installation()

    def remove_installation(self):
        """What a run that failed half-way may have left in the shared prefix."""
        for pid in processes_started_from(install_folder()):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(install_folder(), ignore_errors=True)
        if os.path.exists(start_menu_entry()):
            os.remove(start_menu_entry())
        run_wine("reg", "delete", UNINSTALL_KEY, "/f", check=False)

    def test_silent_install_then_the_installed_client_logs_in_then_silent_uninstall_keeps_the_settings(self):
        installed = run_wine(SETUP, "/S", check=False, timeout=WAIT * 3)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        folder = install_folder()
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(INSTALLED_PROGRAM) + ["uninstall.exe"]))
        with open(start_menu_entry(), "rb") as entry:
            self.assertIn("Corvanta.exe".encode("utf-16-le"), entry.read(), "the Start menu entry starts the client")
        location = "C:\\users\\%s\\AppData\\Local\\Programs\\Corvanta" % os.environ["USER"]
        entry = uninstall_entry(self.folder)
        self.assertIsNotNone(entry, "no apps-list entry")
        self.assertGreater(entry.pop("EstimatedSize", 0), 50 * 1024, "KiB of the installed files")
        self.assertEqual(entry, {
            "DisplayName": "Corvanta", "DisplayVersion": VERSION, "Publisher": "Bramblecote",
            "DisplayIcon": location + "\\Corvanta.exe", "InstallLocation": location,
            "UninstallString": '"%s\\uninstall.exe"' % location,
            "QuietUninstallString": '"%s\\uninstall.exe" /S' % location,
            "NoModify": 1, "NoRepair": 1})

        # The installed client, with a saved automatic login, logs in to the demo game.
        self.program = folder
        save_login(self.port, "kim", "Đà Lạt secret")
        self.start_client()
        authorize = self.server.wait_for("authorize", timeout=WAIT)
        self.assertEqual(authorize.get("username"), "kim")
        self.assertEqual(authorize.get("release_platform"), "windows")
        self.wait_spoken("Welcome to the demo server, kim.")
        self.process.kill()
        self.process.wait(WAIT)
        settings = os.path.join(settings_folder(), "identities.json")
        self.assertTrue(os.path.isfile(settings))

        # An update that could not remove a file it replaced (a running program's) left
        # its working folder.
        leftover = os.path.join(folder, ".corvanta-update-4242", "replaced")
        os.makedirs(leftover)
        with open(os.path.join(leftover, "updater.exe"), "wb") as out:
            out.write(b"MZ")

        # The uninstaller runs from a copy of itself and returns at once, as the apps list
        # starts it; its work is done when the folder is gone.
        uninstalled = run_wine(os.path.join(folder, "uninstall.exe"), "/S", check=False)
        self.assertEqual(uninstalled.returncode, 0, uninstalled.stderr)
        wait_until(lambda: not os.path.exists(folder), "the program folder to go; it holds %r" %
                   (os.listdir(folder) if os.path.exists(folder) else None))
        wait_until(lambda: uninstall_entry(self.folder) is None, "the apps-list entry to go")
        self.assertFalse(os.path.exists(start_menu_entry()))
        self.assertTrue(os.path.isfile(settings), "the player's settings stay")

    def test_the_installer_is_four_standard_pages_worked_with_their_own_controls(self):
        # Welcome, folder, progress, finish: dialogs of ordinary Windows controls (buttons,
        # texts, an edit field, a check box), which is what a screen reader reads.
        setup = subprocess.Popen(["wine", SETUP], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            title = "Corvanta Setup*"  # each page adds its name
            until_driven("has-text", title, "Welcome to Corvanta Setup")
            until_driven("click", title, "Next >")
            until_driven("has-text", title, "Destination Folder")
            self.assertTrue(drive("has-text", title, "\\AppData\\Local\\Programs\\Corvanta"),
                            "the folder field offers the user's own programs folder")
            until_driven("click", title, "Install")
            until_driven("has-text", title, "Completing Corvanta Setup")
            until_driven("click", title, "Run Corvanta")  # off: the client is not started now
            until_driven("click", title, "Finish")
            self.assertEqual(setup.wait(WAIT), 0)
        finally:
            if setup.poll() is None:
                setup.kill()
        self.assertTrue(os.path.isfile(os.path.join(install_folder(), "Corvanta.exe")))
        self.assertIsNotNone(uninstall_entry(self.folder))
        self.assertFalse(processes_started_from(install_folder()), "the client was not to start")

    def test_the_release_archive_is_the_program_folder_under_one_top_folder(self):
        with zipfile.ZipFile(ARCHIVE) as archive:
            names = archive.namelist()
            self.assertTrue(all(name.startswith(RELEASE + "/") for name in names), names[:5])
            inside = {name[len(RELEASE) + 1:].rstrip("/") for name in names} - {""}
            installed = set()
            for top, folders, files in os.walk(INSTALLED_PROGRAM):
                for name in folders + files:
                    installed.add(os.path.relpath(os.path.join(top, name), INSTALLED_PROGRAM))
            self.assertEqual(inside, installed)
            for dll, pin in (("livekit_ffi.dll", "client/voice/livekit_ffi_windows.sha256"),
                             ("nvdaControllerClient64.dll", "packaging/windows/nvdaControllerClient64.dll.sha256")):
                with open(os.path.join(SOURCE_DIR, pin)) as pinned:
                    self.assertEqual(hashlib.sha256(archive.read(RELEASE + "/" + dll)).hexdigest(),
                                     pinned.read().strip(), dll)


if __name__ == "__main__":
    main_of()
