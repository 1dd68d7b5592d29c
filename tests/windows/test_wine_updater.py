"""The installed updater.exe's window under Wine, as the player meets it while it works.

Closing the window while the files are being written is refused: the window stays,
the installation goes on to its end, the package is deleted and the client is started
from the program folder; the rising tone of the extraction reaches the speakers. The window is read and closed through its own
controls and messages (window-driver.exe). Run by ci/wine-tests.
"""

import array
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from wine_client import BINARY_DIR, INSTALLED_PROGRAM, WAIT, drive, main_of, require_wine_stage, until_driven, \
    wait_until, windows_path

TITLE = "Corvanta Updater"
CLIENT_STAND_IN = os.path.join(BINARY_DIR, "tests", "updater_test_child.exe")
FILES = 4000
RATE = 48000


def tone_frequencies(recording):
    """The pitch of each tone in a mono 16-bit recording, in the order they sounded: a
    tone is a run of 5 ms frames that are not silent, its pitch told by its zero
    crossings."""
    samples = array.array("h")
    with open(recording, "rb") as source:
        samples.frombytes(source.read())
    frame = RATE // 200
    loud = [max(abs(value) for value in samples[at:at + frame]) >= 1000
            for at in range(0, len(samples) - frame, frame)]
    found = []
    at = 0
    while at < len(loud):
        if not loud[at]:
            at += 1
            continue
        end = at
        while end < len(loud) and loud[end]:
            end += 1
        if end - at >= 4:  # 20 ms or more
            piece = samples[at * frame:end * frame]
            crossings = sum(1 for a, b in zip(piece, piece[1:]) if (a < 0) != (b < 0))
            found.append(round(crossings * RATE / (2 * len(piece))))
        at = end
    return found


class UpdaterWindow(unittest.TestCase):
    def setUp(self):
        require_wine_stage(self)
        self.folder = tempfile.mkdtemp(prefix="corvanta-wine-updater-")
        self.program = os.path.join(self.folder, "program")
        os.makedirs(self.program)
        # The client the updater starts afterwards: it notes the folder it was started in.
        shutil.copyfile(CLIENT_STAND_IN, os.path.join(self.program, "Corvanta.exe"))
        self.updater = os.path.join(self.folder, "corvanta_updater_4242.exe")
        shutil.copyfile(os.path.join(INSTALLED_PROGRAM, "updater.exe"), self.updater)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_a_close_while_files_are_written_is_refused_and_the_update_ends_with_the_client_started(self):
        package = os.path.join(self.folder, "corvanta_update_1.zip")
        with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
            for n in range(FILES):
                archive.writestr("corvanta-next/data/f%04d.txt" % n, "Đà Lạt %d " % n + "x" * 2000)
        recording = os.path.join(self.folder, "speakers.raw")
        with open(recording, "wb") as out:
            speakers = subprocess.Popen(["parec", "-d", "out.monitor", "--format=s16le", "--rate=%d" % RATE,
                                         "--channels=1", "--raw"], stdout=out)
        run = subprocess.Popen(["wine", self.updater, "--zip", windows_path(package), "--target",
                                windows_path(self.program), "--exe", "Corvanta.exe"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            until_driven("has-text", TITLE, "Extracting: ")
            # Answered at once; the refusal's status line lasts until the next one.
            self.assertTrue(drive("close", TITLE))
            until_driven("has-text", TITLE, "Update complete!")
            self.assertEqual(run.wait(WAIT * 2), 0)
        finally:
            if run.poll() is None:
                run.kill()
            speakers.terminate()
            speakers.wait(WAIT)
        with open(os.path.join(self.program, "data", "f%04d.txt" % (FILES - 1)), encoding="utf-8") as last:
            self.assertTrue(last.read().startswith("Đà Lạt %d " % (FILES - 1)), "the last file was written")
        self.assertFalse(os.path.exists(package), "the package is deleted after the installation")
        started = os.path.join(self.program, "started.txt")
        wait_until(lambda: os.path.exists(started), "the client to be started")
        with open(started, encoding="utf-8") as source:
            self.assertEqual(source.read().rstrip("\\"), windows_path(self.program), "started in the program folder")
        # The rising tone, through Windows' own sound interfaces (PortAudio's WASAPI or
        # WinMM, which Wine plays on the session's sound server): from about 560 Hz at
        # 4 % towards 2000 Hz at the end (the first may sound before the recording starts).
        pitches = tone_frequencies(recording)
        print("tones heard (Hz):", pitches)
        self.assertGreater(len(pitches), 5, "the tones were not heard")
        self.assertTrue(all(450 < pitch < 2150 for pitch in pitches), pitches)
        self.assertGreater(pitches[-1], pitches[0] + 300, pitches)
        self.assertGreater(pitches[-1], 1500, pitches)


if __name__ == "__main__":
    main_of()
