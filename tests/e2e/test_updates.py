#!/usr/bin/python3
"""Client updates and sound packs offered at login, on the real client: the prompt, the
progress dialog and its speech, cancel, every ending, and the hand-over's command line."""

import os
import re
import signal
import subprocess
import zipfile

import pyatspi

from harness import PRESS_CUE, VERSION, main, wait_until
from update_support import PackageHandler, UpdateRun, client_offer

OFFER = "Version 9.9.9 of Corvanta is available. Download and install it now?"
FAILED = "The update failed: "


class ClientPackage(UpdateRun):
    def accept(self, url):
        self.offering.offer = client_offer(url)
        self.start_client()
        self.answer(OFFER, "Yes")

    def test_a_download_with_a_length_speaks_the_tens_and_hands_over_to_the_updater(self):
        self.accept(self.url("paced/10/8192"))
        for percent in range(10, 101, 10):
            self.wait_spoken("Downloading update... %d%%" % percent)
        self.wait_spoken("Update downloaded. Corvanta will restart to install it.")
        arguments = self.updater_arguments()
        self.assertEqual(self.ended(), 0)

        self.assertEqual(arguments[0::2], ["--zip", "--target", "--exe", "--pid"])
        zip_path = arguments[1]
        self.assertEqual(os.path.dirname(zip_path), self.temp)
        self.assertRegex(os.path.basename(zip_path), r"^corvanta_update_\d+\.zip$")
        self.assertEqual(os.path.getsize(zip_path), 10 * 8192)
        self.assertEqual(arguments[3:], [self.program, "--exe", "Corvanta", "--pid", str(self.process.pid)])
        # The updater ran from its copy in the temporary folder.
        self.assertIn("corvanta_updater_%d.exe" % self.process.pid, self.temporary_files())
        played = self.played()
        self.assertIn("update_alert.ogg", played)
        self.assertIn("download_loop.ogg", played)
        self.assertIn("update_complete.ogg", played)

    def test_a_download_without_a_length_pulses_with_the_size_and_speaks_no_percent(self):
        self.accept(self.url("paced-unsized/8/8192"))
        dialog = self.window(pyatspi.ROLE_DIALOG, "Update available")
        size = re.compile(r"^Downloading update\.\.\. \d+\.\d\d MiB$")
        self.find_matching(dialog, size)
        self.updater_arguments()
        self.assertEqual(self.ended(), 0)
        self.assertFalse([line for line in self.spoken() if "%" in line["text"]])

    def test_cancel_deletes_the_partial_file_and_ends_the_client_after_its_box(self):
        self.accept(self.url("stall/8192"))
        dialog = self.window(pyatspi.ROLE_DIALOG, "Update available")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=dialog))
        box, buttons = self.box_with("The update was cancelled. The client will close.")
        self.assertFalse([name for name in self.temporary_files() if name.startswith("corvanta_update_")])
        self.assertIsNone(self.process.poll(), "the client waits for the box")
        self.press(buttons["OK"])
        self.assertEqual(self.ended(), 0)
        self.assertFalse(os.path.exists(self.updater_record))

    def test_an_http_error_keeps_the_client_connected_and_usable(self):
        self.accept(self.url("status/404"))
        self.answer(FAILED, "OK")
        self.assertTrue([line for line in self.spoken() if line["text"].startswith(FAILED)])
        self.server.send({"type": "speak", "text": "still here"})
        self.wait_spoken("still here")
        self.assertIsNone(self.process.poll())
        self.assertFalse(os.path.exists(self.updater_record))
        self.assertFalse([name for name in self.temporary_files() if name.startswith("corvanta_update_")])

    def test_a_download_that_trickles_gives_up_with_a_message(self):
        # Two bytes a second; the low-speed limit is cut from 30 s to 2 s for the test.
        self.offering.offer = client_offer(self.url("drip/2/1000000"))
        self.start_client({"CORVANTA_DOWNLOAD_LOW_SPEED": "1024,2"})
        self.answer(OFFER, "Yes")
        reason = FAILED + "the server sent less than 1,024 bytes a second for 2 seconds"
        self.answer(reason, "OK")
        self.assertIn(reason, [line["text"] for line in self.spoken()])
        self.server.send({"type": "speak", "text": "still here"})
        self.wait_spoken("still here")
        self.assertFalse(os.path.exists(self.updater_record))
        self.assertFalse([name for name in self.temporary_files() if name.startswith("corvanta_update_")])

    def test_a_certificate_that_does_not_verify_fails_and_never_reaches_the_updater(self):
        self.accept(self.url("paced/2/8192", server=self.stranger))
        self.answer(FAILED, "OK")
        self.assertIsNone(self.process.poll())
        self.assertFalse(os.path.exists(self.updater_record))

    def find_matching(self, within, pattern):
        def look():
            from harness import descendants, name_of, role_of
            return [node for node in descendants(within)
                    if role_of(node) == pyatspi.ROLE_LABEL and pattern.match(name_of(node) or "")]
        return wait_until(look, "a label matching %s" % pattern.pattern)


class ClientEndings(UpdateRun):
    def test_a_declined_update_ends_the_client(self):
        self.offering.offer = client_offer(self.url("paced/2/8192"))
        self.start_client()
        self.answer(OFFER, "No")
        self.assertEqual(self.ended(), 0)
        self.assertFalse(os.path.exists(self.updater_record))

    def test_without_a_package_for_this_platform_the_notice_shows_and_the_client_ends(self):
        cases = [
            ("a package for another platform", client_offer(self.url("paced/2/8192"), target="windows")),
            ("a plain http address", client_offer("http://127.0.0.1:%d/paced/2/8192" % self.https.server_address[1])),
        ]
        for what, offer in cases:
            with self.subTest(what):
                if os.path.exists(self.audio_log):
                    os.remove(self.audio_log)
                self.offering.offer = offer
                self.start_client()
                self.answer("Version 9.9.9 is required, but no download is available for your system.", "OK")
                self.assertEqual(self.ended(), 0)
                self.assertIn("update_alert.ogg", self.played())
                self.client_log.close()


class OldUpdaterCopies(UpdateRun):
    def test_the_client_removes_the_copies_earlier_updates_left_and_keeps_one_in_use(self):
        ended = subprocess.Popen(["true"])
        ended.wait()
        old = os.path.join(self.temp, "corvanta_updater_%d.exe" % ended.pid)
        # Named after a process that still runs (this test): that client may be about to start it.
        in_use = os.path.join(self.temp, "corvanta_updater_%d.exe" % os.getpid())
        other = os.path.join(self.temp, "corvanta_updater_notes.txt")
        for path in (old, in_use, other):
            with open(path, "w") as out:
                out.write("x")
        self.start_client()
        self.wait_spoken("Connected to server version demo-1.")
        self.assertEqual(self.temporary_files(), sorted(os.path.basename(p) for p in (in_use, other)))


class SoundPack(UpdateRun):
    def write_installed_version(self, text):
        with open(os.path.join(self.program, "sounds", "version.txt"), "w") as out:
            out.write(text)

    def test_the_installed_version_with_a_line_break_offers_nothing(self):
        self.write_installed_version("7\n")
        self.offering.offer = {"sounds_info": {"version": "7", "url": self.url("paced/2/8192"), "target": "linux"}}
        self.start_client()
        self.wait_spoken("Connected to server version demo-1.")
        self.main_window()
        titles = [window.name for window in self.windows()]
        self.assertNotIn("Sound pack available", titles)
        self.assertIsNone(self.process.poll())

    def test_a_failed_sound_pack_download_is_told_and_the_client_plays_on(self):
        self.write_installed_version("7")
        self.offering.offer = {"sounds_info": {"version": "8", "url": self.url("status/500"), "target": "linux"}}
        self.start_client()
        self.answer("A new sound pack is available. Download it now?", "Yes")
        self.answer("The sound pack could not be installed: ", "OK")
        self.assertTrue([line for line in self.spoken()
                         if line["text"].startswith("The sound pack could not be installed: ")])
        self.server.send({"type": "speak", "text": "still here"})
        self.wait_spoken("still here")
        self.assertFalse(os.path.exists(self.updater_record))

    def test_cancel_gives_the_press_cue_and_the_client_plays_on(self):
        self.write_installed_version("7")
        self.offering.offer = {"sounds_info": {"version": "8", "url": self.url("stall/8192"), "target": "linux"}}
        self.start_client()
        self.answer("A new sound pack is available. Download it now?", "Yes")
        dialog = self.window(pyatspi.ROLE_DIALOG, "Sound pack available")
        presses = self.ui_cues(PRESS_CUE)
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancel", within=dialog))
        wait_until(lambda: self.ui_cues(PRESS_CUE) > presses, "the press cue on the interface bus")
        self.wait_spoken("The sound pack download was cancelled.")
        self.server.send({"type": "speak", "text": "still here"})
        self.wait_spoken("still here")
        self.assertIsNone(self.process.poll())
        self.assertFalse(os.path.exists(self.updater_record))
        self.assertFalse([name for name in self.temporary_files() if name.startswith("corvanta_sounds_")])

    def test_the_progress_dialog_speaks_the_players_language(self):
        self.write_installed_version("7")
        # The server sets the language at login.
        self.offering.offer = {"locale": "es",
                               "sounds_info": {"version": "8", "url": self.url("stall/8192"), "target": "linux"}}
        self.start_client()
        box, buttons = self.box_with("Hay un paquete de sonidos nuevo. ¿Descargarlo ahora?")
        self.assertEqual(sorted(buttons), ["No", "Sí"])
        self.press(buttons["Sí"])
        dialog = self.window(pyatspi.ROLE_DIALOG, "Paquete de sonidos disponible")
        self.press(self.find(pyatspi.ROLE_PUSH_BUTTON, "Cancelar", within=dialog))
        self.wait_spoken("Se canceló la descarga del paquete de sonidos.")

    def test_a_sound_pack_download_hands_the_sounds_folder_to_the_updater(self):
        self.write_installed_version("7")
        self.offering.offer = {"sounds_info": {"version": "8", "url": self.url("paced/4/8192"), "target": "linux"}}
        self.start_client()
        self.answer("A new sound pack is available. Download it now?", "Yes")
        self.wait_spoken("Installing the sound pack...")
        arguments = self.updater_arguments()
        self.assertEqual(self.ended(), 0)
        self.assertEqual(arguments[0::2], ["--zip", "--target", "--exe", "--pid", "--extract-dir"])
        self.assertRegex(os.path.basename(arguments[1]), r"^corvanta_sounds_\d+\.zip$")
        self.assertEqual(arguments[-1], os.path.join(os.path.realpath(self.program), "sounds"))


NEXT_VERSION = VERSION[:-1] + chr(ord(VERSION[-1]) + 1)


def make_release(binary, folder):
    """The client as release NEXT_VERSION: the same program with its release text changed
    (same length), zipped under one root folder as a release is."""
    stripped = os.path.join(folder, "Corvanta.stripped")
    subprocess.run(["objcopy", "--strip-debug", binary, stripped], check=True)
    with open(stripped, "rb") as source:
        program = source.read()
    assert VERSION.encode() in program
    program = program.replace(VERSION.encode(), NEXT_VERSION.encode())
    package = os.path.join(folder, "release.zip")
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(zipfile.ZipInfo("Corvanta-%s/" % NEXT_VERSION), b"")
        entry = zipfile.ZipInfo("Corvanta-%s/Corvanta" % NEXT_VERSION)
        entry.external_attr = 0o100755 << 16
        entry.create_system = 3
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, program)
    return package, program


def processes_running(executable):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == executable:
                    found.append(int(entry))
            except OSError:
                continue
    return found


class WholeChain(UpdateRun):
    real_updater = True

    def tearDown(self):
        # The restarted client is the updater's child, not ours.
        for pid in processes_running(os.path.join(self.program, "Corvanta")):
            os.kill(pid, signal.SIGKILL)
        super().tearDown()

    def test_the_updater_installs_the_new_release_and_the_restarted_client_logs_in_with_it(self):
        package, program = make_release(os.path.join(self.program, "Corvanta"), self.folder)
        PackageHandler.files["release"] = package
        release_url = self.url("file/release")
        self.offering.offer = lambda login: ({} if login.get("version") == NEXT_VERSION else
                                             client_offer(release_url, version=NEXT_VERSION))
        self.start_client()
        first = self.server.wait_for("authorize")
        self.assertEqual(first["version"], VERSION)
        self.box_with("Version %s of Corvanta is available." % NEXT_VERSION)
        self.keys("Return")  # Yes is the default answer

        again = self.server.wait_for("authorize", timeout=90, where=lambda p: p.get("version") == NEXT_VERSION)
        self.assertEqual(again["username"], "robin")
        self.assertEqual(self.ended(), 0)
        with open(os.path.join(self.program, "Corvanta"), "rb") as installed:
            self.assertEqual(installed.read(), program)
        self.assertFalse(os.path.exists(os.path.join(self.program, "Corvanta-" + NEXT_VERSION)))
        self.assertFalse([name for name in self.temporary_files() if name.startswith("corvanta_update_")],
                         "the updater deleted the package")
        self.assertTrue(processes_running(os.path.join(self.program, "Corvanta")))


if __name__ == "__main__":
    main()
