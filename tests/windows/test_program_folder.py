"""The installed Windows program folder holds the programs, the voice core, NVDA's
controller client with its licence, locales/ and sounds/, and nothing else: no DLL but
those two, and no program or library of it imports any DLL but Windows' own (and the
two, for nobody: the client loads them at run time). Both are the pinned ones; the Wine
stage's stand-ins never land here.
Run by ci/wine-tests after it installed build-windows/program.
"""

import hashlib
import os
import shutil
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("CORVANTA_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BINARY_DIR = os.environ.get("CORVANTA_BINARY_DIR", os.path.join(SOURCE_DIR, "build-windows"))
PROGRAM = os.path.join(BINARY_DIR, "program")
OBJDUMP = "x86_64-w64-mingw32-objdump"

# The DLLs of Windows itself that the programs and the voice core may import.
WINDOWS_DLLS = {
    "advapi32.dll", "api-ms-win-core-synch-l1-2-0.dll", "bcrypt.dll", "bcryptprimitives.dll", "comctl32.dll",
    "comdlg32.dll", "crypt32.dll", "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "msdmo.dll", "msvcrt.dll",
    "ntdll.dll", "oleacc.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "uxtheme.dll", "version.dll", "winmm.dll", "winspool.drv", "ws2_32.dll",
}


def imports_of(path):
    dumped = subprocess.run([OBJDUMP, "-p", path], capture_output=True, text=True, check=True).stdout
    return {line.split("DLL Name:")[1].strip().lower() for line in dumped.splitlines() if "DLL Name:" in line}


class ProgramFolder(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(os.path.join(PROGRAM, "Corvanta.exe")):
            self.fail("%s is not installed: ci/wine-tests installs it" % PROGRAM)

    def test_it_holds_the_programs_the_core_locales_and_sounds_only(self):
        self.assertEqual(sorted(os.listdir(PROGRAM)),
                         ["Corvanta.exe", "licenses", "livekit_ffi.dll", "locales", "nvdaControllerClient64.dll",
                          "sounds", "updater.exe"])
        for code in ("en", "es", "vi"):
            self.assertTrue(os.path.isfile(os.path.join(PROGRAM, "locales", code, "client.ftl")), code)
        sounds = os.listdir(os.path.join(PROGRAM, "sounds"))
        self.assertIn("menuclick.ogg", sounds)
        self.assertTrue(all(name.endswith((".ogg", ".wav")) for name in sounds), sounds)

    def test_nothing_imports_a_dll_but_windows_own(self):
        for name in ("Corvanta.exe", "updater.exe", "livekit_ffi.dll", "nvdaControllerClient64.dll"):
            with self.subTest(name):
                imported = imports_of(os.path.join(PROGRAM, name))
                self.assertTrue(imported, "objdump found no imports in " + name)
                self.assertEqual(imported - WINDOWS_DLLS, set())

    def test_the_updater_reads_its_command_line_before_any_window(self):
        wine = shutil.which("wine")
        if not wine:
            self.fail("wine is not installed (./test installs ci/packages.d/windows.txt)")
        updater = os.path.join(PROGRAM, "updater.exe")
        shown = subprocess.run([wine, updater, "--help"], capture_output=True, text=True, timeout=120)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("Corvanta Auto-Updater", shown.stdout)
        self.assertIn("--extract-dir EXTRACT_DIR", shown.stdout)
        refused = subprocess.run([wine, updater, "--zip", "x.zip", "--pid", "many"], capture_output=True, text=True,
                                 timeout=120)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("the following arguments are required: --target, --exe", refused.stderr)

    def test_the_voice_core_is_the_pinned_one(self):
        with open(os.path.join(SOURCE_DIR, "client", "voice", "livekit_ffi_windows.sha256")) as pin:
            pinned = pin.read().strip()
        with open(os.path.join(PROGRAM, "livekit_ffi.dll"), "rb") as core:
            self.assertEqual(hashlib.sha256(core.read()).hexdigest(), pinned)

    def test_the_nvda_controller_client_is_the_pinned_one_with_its_licence(self):
        with open(os.path.join(SOURCE_DIR, "packaging", "windows", "nvdaControllerClient64.dll.sha256")) as pin:
            pinned = pin.read().strip()
        with open(os.path.join(PROGRAM, "nvdaControllerClient64.dll"), "rb") as client:
            self.assertEqual(hashlib.sha256(client.read()).hexdigest(), pinned)
        licence = os.path.join(PROGRAM, "licenses", "nvda-controller-client")
        self.assertEqual(sorted(os.listdir(licence)), ["LGPL-2.1.txt", "NOTICE.txt"])
        with open(os.path.join(licence, "LGPL-2.1.txt")) as text:
            self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1", text.read())
        with open(os.path.join(licence, "NOTICE.txt")) as notice:
            said = notice.read()
        self.assertIn("https://github.com/nvaccess/nvda", said)
        self.assertIn(pinned, said)


if __name__ == "__main__":
    unittest.main(verbosity=2)
