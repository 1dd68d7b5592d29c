"""The whole update chain on Windows, under Wine.

Corvanta.exe of this build logs in with a saved automatic login and is offered the next
release by the game server; the player says yes (window-driver.exe presses the box's
button); the package comes from a loopback HTTPS server whose certificate authority
the client trusts for this run (SSL_CERT_FILE); the client hands over to the real
updater.exe from its copy in the temporary folder and ends; the updater waits for it,
replaces the program folder with the release archive's (this build's archive, its
Corvanta.exe given the next version), starts Corvanta.exe again, and the restarted
client logs in as the next version. Run by ci/wine-tests.
"""

import os
import signal
import sys
import zipfile

from wine_client import BINARY_DIR, SOURCE_DIR, WAIT, WineClientRun, drive, main_of, processes_started_from, \
    save_login, until_driven, wait_until, windows_path

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from update_support import OfferingGame, PackageHandler, make_certificates, serve_https  # noqa: E402

VERSION = os.environ.get("CORVANTA_VERSION", "")
NEXT_VERSION = VERSION[:-1] + chr(ord(VERSION[-1]) + 1) if VERSION else ""
RELEASE = "corvanta-%s-windows-x86_64" % VERSION
ARCHIVE = os.path.join(BINARY_DIR, RELEASE + ".zip")


def make_next_release(folder):
    """This build's release archive as release NEXT_VERSION: the same files, the client's
    release text changed (same length), under the next release's top folder."""
    package = os.path.join(folder, "release.zip")
    next_root = "corvanta-%s-windows-x86_64/" % NEXT_VERSION
    files = {}
    with zipfile.ZipFile(ARCHIVE) as source, zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as target:
        for entry in source.infolist():
            name = next_root + entry.filename[len(RELEASE) + 1:]
            data = source.read(entry)
            if name.endswith("/Corvanta.exe"):
                assert VERSION.encode() in data
                data = data.replace(VERSION.encode(), NEXT_VERSION.encode())
                data = data.replace(VERSION.encode("utf-16-le"), NEXT_VERSION.encode("utf-16-le"))
            target.writestr(name, data, zipfile.ZIP_DEFLATED)
            if not name.endswith("/"):
                files[name[len(next_root):]] = data
    return package, files


class WholeChain(WineClientRun):
    def setUp(self):
        self.offering = OfferingGame()
        self.game = self.offering
        super().setUp()
        if not VERSION or not os.path.isfile(ARCHIVE):
            self.fail("%s is missing: the corvanta_release target makes it (./test builds it)" % ARCHIVE)
        self.certificates = make_certificates(self.folder)
        self.https = serve_https(self.certificates["server.pem"], self.certificates["server.key"])
        self.temp = os.path.join(os.environ["WINEPREFIX"], "drive_c", "corvanta-temp")
        self.temp_before = set(os.listdir(self.temp)) if os.path.isdir(self.temp) else set()

    def tearDown(self):
        # The restarted client is the updater's child, not ours.
        drive("close", "Corvanta " + NEXT_VERSION)
        try:
            wait_until(lambda: not processes_started_from(self.program), "the restarted client to end", timeout=20)
        except AssertionError:
            for pid in processes_started_from(self.program):
                os.kill(pid, signal.SIGKILL)
        self.https.shutdown()
        self.https.server_close()
        super().tearDown()

    def new_temporary_files(self):
        return sorted(set(os.listdir(self.temp)) - self.temp_before)

    def test_the_updater_replaces_the_program_folder_and_the_restarted_client_logs_in_as_the_next_release(self):
        package, files = make_next_release(self.folder)
        PackageHandler.files["release"] = package
        url = "https://127.0.0.1:%d/file/release" % self.https.server_address[1]
        self.offering.offer = lambda login: ({} if login.get("version") == NEXT_VERSION else
                                             {"update_info": {"version": NEXT_VERSION, "url": url, "target": "windows"}})
        save_login(self.port, "robin", "Đà Lạt pw")
        self.start_client({"SSL_CERT_FILE": windows_path(self.certificates["ca.pem"])})
        first = self.server.wait_for("authorize", timeout=WAIT)
        self.assertEqual(first["version"], VERSION)
        until_driven("click", "Update available", "Yes")

        again = self.server.wait_for("authorize", timeout=WAIT * 3, where=lambda p: p.get("version") == NEXT_VERSION)
        self.assertEqual(again["username"], "robin")
        self.assertEqual(again["release_platform"], "windows")
        self.assertEqual(self.process.wait(WAIT), 0, "the client ended itself for the updater")

        # Every file of the program folder is the release's, the updater's own among them.
        for name, data in files.items():
            with open(os.path.join(self.program, *name.split("/")), "rb") as installed:
                self.assertTrue(installed.read() == data, name + " is not the release's")
        self.assertFalse([name for name in os.listdir(self.program) if name.startswith(".corvanta-")],
                         "the updater's working files are gone")
        new = self.new_temporary_files()
        self.assertFalse([name for name in new if name.startswith("corvanta_update_")], "the package was deleted")
        self.assertTrue([name for name in new if name.startswith("corvanta_updater_")],
                        "the updater ran from its copy in the temporary folder: %r" % new)
        self.assertTrue(processes_started_from(self.program), "the restarted client runs")


if __name__ == "__main__":
    main_of()
