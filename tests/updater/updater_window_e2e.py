#!/usr/bin/python3
"""The real updater window under Xvfb, read the way a screen reader reads it (AT-SPI).

Usage: updater_window_e2e.py SCENARIO PATH_TO_UPDATER
Scenarios: success, busy, damaged, timeout, close, refusals. Needs DISPLAY and the
accessibility bus (ci/with-services provides both), Debian's pyatspi and xdotool;
"refusals" mounts small file systems of its own, so it needs root (as ./test runs).
"""
import ctypes
import ctypes.util
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

import hostile_packages as hostile

import pyatspi
from gi.repository import GLib

TITLE = "Corvanta Updater"
SAFETY_TIMEOUT_S = 45
DRAIN_AFTER_EXIT_MS = 500


class Run:
    """Starts the updater, records every status line it shows, dismisses its boxes."""

    def __init__(self, updater, args, on_status=None):
        self.statuses = []
        self.boxes = []
        self.window = None
        self.on_status = on_status or (lambda text: None)
        self.failure = None
        self.senders = []
        self.notified = set()
        pyatspi.Registry.registerEventListener(self._on_name, "object:property-change:accessible-name")
        self.proc = subprocess.Popen([updater] + args, stderr=subprocess.PIPE, text=True)
        GLib.timeout_add(100, self._tick)
        GLib.timeout_add(SAFETY_TIMEOUT_S * 1000, self._give_up)
        pyatspi.Registry.start()
        pyatspi.Registry.deregisterEventListener(self._on_name, "object:property-change:accessible-name")
        self.stderr = self.proc.stderr.read()
        if self.failure:
            raise AssertionError(self.failure)

    def _on_name(self, event):
        try:
            if self._pid_of(event.sender) != self.proc.pid or event.source.getRoleName() != "label":
                return
            text = str(event.any_data)
            self.statuses.append(text)
            self._notify(text)
        except Exception as error:  # a listener must not break the loop
            self.failure = f"listener: {error!r}"

    def _notify(self, text):
        """Tells the scenario of a status once, whether its event or the poll saw it first."""
        if text not in self.notified:
            self.notified.add(text)
            self.on_status(text)

    def _pid_of(self, sender):
        """The sending application's process, remembered: its last events arrive after it has gone."""
        for known, pid in self.senders:
            if known == sender:
                return pid
        try:
            pid = sender.get_process_id()
        except Exception:
            # Not registered yet (a loaded machine): ask again at its next event rather
            # than ignore every later event of this sender.
            return None
        self.senders.append((sender, pid))
        return pid

    def _updater_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.proc.pid:
                    return app
            except Exception:
                continue
        return None

    def _tick(self):
        try:
            if self.proc.poll() is not None:
                # The last statuses' events may still be on their way (a loaded machine):
                # they are taken in before the loop ends.
                GLib.timeout_add(DRAIN_AFTER_EXIT_MS, self._stop)
                return False
            app = self._updater_app()
            if app is None:
                return True
            for top in app:
                role = top.getRoleName()
                if role == "frame" and top.name == TITLE:
                    if self.window is None:
                        self.window = describe_window(top)
                    # The status line as it stands: a scenario that waits for a status
                    # (to end the client, say) must not hang on one late or lost event.
                    # Recorded too: the first events of a sender not yet registered are
                    # lost, and the status they told would be missing from the record.
                    for label in walk(top):
                        if label.getRoleName() == "label" and label.name:
                            if not self.statuses or self.statuses[-1] != label.name:
                                self.statuses.append(label.name)
                            self._notify(label.name)
                if role in ("alert", "dialog") and top.name != TITLE:
                    texts = [a.name for a in walk(top) if a.getRoleName() == "label" and a.name]
                    buttons = [a.name for a in walk(top) if a.getRoleName() == "push button"]
                    self.boxes.append((role, top.name, texts, buttons))
                    dismiss_with_key(top.name)
                    return True
        except Exception as error:
            self.failure = f"tick: {error!r}"
            pyatspi.Registry.stop()
            return False
        return True

    def _stop(self):
        pyatspi.Registry.stop()
        return False

    def _give_up(self):
        self.failure = f"the updater did not end within {SAFETY_TIMEOUT_S} s; statuses {self.statuses}"
        self.proc.kill()
        pyatspi.Registry.stop()
        return False


def walk(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from walk(child)


def describe_window(frame):
    component = frame.queryComponent()
    x, y = component.getPosition(pyatspi.DESKTOP_COORDS)
    width, height = component.getSize()
    labels = [a for a in walk(frame) if a.getRoleName() == "label"]
    bars = [a for a in walk(frame) if a.getRoleName() == "progress bar"]
    return {
        "size": (width, height),
        "position": (x, y),
        "resizable": frame.getState().contains(pyatspi.STATE_RESIZABLE),
        "labels": [a.name for a in labels],
        "bars": [a.name for a in bars],
    }


def dismiss_with_key(title):
    """Focuses the box's X window and presses Enter, as a keyboard user would."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True).stdout.split()
    for window in found[-1:]:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=False)


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def expect_in_order(seen, wanted):
    position = 0
    for text in seen:
        if position < len(wanted) and text == wanted[position]:
            position += 1
    expect(position == len(wanted), f"statuses {seen} do not hold {wanted} in this order")


def make_package(path, files, root="pkg"):
    with zipfile.ZipFile(path, "w") as archive:
        if root:
            archive.writestr(root + "/", "")
        for name, content in files.items():
            info = zipfile.ZipInfo((root + "/" if root else "") + name)
            info.external_attr = (0o100755 if name == "game" else 0o100644) << 16
            archive.writestr(info, content)


GAME = '#!/bin/sh\npwd > "$PWD/started.tmp" && mv "$PWD/started.tmp" "$PWD/started"\n'


def wait_for_file(path, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


def check_window(run):
    window = run.window
    expect(window is not None, "the window titled 'Corvanta Updater' was never seen")
    width, height = window["size"]
    expect((width, height) == (400, 150), f"window size {window['size']}")
    expect(not window["resizable"], "the window is resizable")
    screen_width, screen_height = map(int, subprocess.run(
        ["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split())
    x, y = window["position"]
    expect(abs(x - (screen_width // 2 - width // 2)) <= 2 and abs(y - (screen_height // 2 - height // 2)) <= 40,
           f"window at {window['position']} is not centred on {screen_width}x{screen_height}")
    expect(window["bars"] == ["Update progress"], f"progress bar names {window['bars']}")
    expect(len(window["labels"]) == 1, f"status labels {window['labels']}")


def scenario_success(updater, folder):
    # A bad command line ends before any window, with a failure status.
    usage = subprocess.run([updater, "--zip", "x"], capture_output=True, text=True)
    expect(usage.returncode != 0 and "usage:" in usage.stderr, f"usage exit {usage.returncode}: {usage.stderr}")
    bad_pid = subprocess.run([updater, "--zip", "x", "--target", folder, "--exe", "game", "--pid", "abc"],
                             capture_output=True, text=True)
    expect(bad_pid.returncode != 0 and "usage:" in bad_pid.stderr, "a bad --pid is refused")

    target = os.path.join(folder, "program")
    os.makedirs(target)
    package = os.path.join(folder, "update.zip")
    make_package(package, {"game": GAME, "data/a.txt": "alpha", **{f"f{i}.txt": str(i) for i in range(20)}})
    client = subprocess.Popen(["sleep", "60"])
    waiting = f"Waiting for Corvanta (PID {client.pid}) to close..."

    def on_status(text):
        if text == waiting:
            client.kill()
            client.wait()

    run = Run(updater, ["--zip", package, "--target", target, "--exe", "game", "--pid", str(client.pid)], on_status)
    expect(run.proc.returncode == 0, f"exit status {run.proc.returncode}: {run.stderr}")
    expect(run.boxes == [], f"boxes {run.boxes}")
    check_window(run)
    expect_in_order(run.statuses, [waiting, "Analyzing update package...", "Detected root folder: pkg/",
                                   "Extracting update...", "Extracting: 47%", "Extracting: 91%", "Update complete!",
                                   "Launching game..."])
    expect(open(os.path.join(target, "data", "a.txt")).read() == "alpha", "data/a.txt unpacked")
    expect(not os.path.exists(package), "the zip is deleted after a complete extraction")
    expect(wait_for_file(os.path.join(target, "started")), "the client was not started again")
    expect(open(os.path.join(target, "started")).read().strip() == os.path.realpath(target),
           "the client runs in the program folder")


def scenario_busy(updater, folder):
    target = os.path.join(folder, "program")
    os.makedirs(target)
    game = os.path.join(target, "game")
    shutil.copy("/bin/sleep", game)
    busy = subprocess.Popen([game, "60"])
    package = os.path.join(folder, "update.zip")
    make_package(package, {"game": GAME}, root=None)

    # Each try follows the last count at once, then the updater waits a second: ending
    # the busy program half a second after the second count frees the file during the
    # wait that follows the third failed try.
    def release():
        busy.kill()
        busy.wait()
        return False

    def on_status(text):
        if text == "Waiting for file release... (2/10)":
            GLib.timeout_add(500, release)

    run = Run(updater, ["--zip", package, "--target", target, "--exe", "game"], on_status)
    busy.kill()
    expect(run.proc.returncode == 0, f"exit status {run.proc.returncode}")
    expect_in_order(run.statuses, ["Waiting for file release... (1/10)", "Waiting for file release... (2/10)",
                                   "Waiting for file release... (3/10)", "Analyzing update package...",
                                   "Launching game..."])
    expect(wait_for_file(os.path.join(target, "started")), "the new client was not started")


def scenario_damaged(updater, folder):
    target = os.path.join(folder, "program")
    os.makedirs(target)
    package = os.path.join(folder, "update.zip")
    with open(package, "w") as broken:
        broken.write("no zip in here")
    run = Run(updater, ["--zip", package, "--target", target, "--exe", "game"])
    expect(run.proc.returncode == 0, f"exit status {run.proc.returncode}")
    expect(len(run.boxes) == 1, f"boxes {run.boxes}")
    role, title, texts, buttons = run.boxes[0]
    expect(role == "alert" and title == "Update Failed", f"box {role} {title!r}")
    expect(any(t.startswith("An error occurred:\n") and t.endswith("\n\nCorvanta was not changed.") for t in texts),
           f"box texts {texts}")
    expect(buttons == ["OK"], f"box buttons {buttons}")
    expect(not os.path.exists(package), "the package goes whatever the outcome")


def scenario_timeout(updater, folder):
    target = os.path.join(folder, "program")
    os.makedirs(target)
    package = os.path.join(folder, "update.zip")
    make_package(package, {"game": GAME})
    client = subprocess.Popen(["sleep", "60"])
    try:
        run = Run(updater, ["--zip", package, "--target", target, "--exe", "game", "--pid", str(client.pid)])
    finally:
        client.kill()
    expect(run.proc.returncode == 0, f"exit status {run.proc.returncode}")
    expect_in_order(run.statuses, [f"Waiting for Corvanta (PID {client.pid}) to close...",
                                   "Error: Game process did not close."])
    expect([(b[1], b[2]) for b in run.boxes] == [("Error", ["Game process did not close. Please close it manually."])],
           f"boxes {run.boxes}")
    expect(not os.path.exists(package), "the package goes even when the client does not close")


def ask_to_close(title):
    """Sends the window the close request a window manager sends for its close box."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True).stdout.split()
    for window in found:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.display = display
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return found


def scenario_close(updater, folder):
    # Closing the window while files are written is refused: the update goes on to the
    # end and the client starts. Many entries, so that the close arrives mid-way.
    target = os.path.join(folder, "program")
    os.makedirs(target)
    package = os.path.join(folder, "update.zip")
    files = {"game": GAME, **{f"data/f{i}.txt": "x" * 2000 + str(i) for i in range(3000)}}
    make_package(package, files)
    asked = []
    refused = "Please wait: the update is being installed. Corvanta starts when it is done."

    def on_status(text):
        if text.startswith("Extracting: ") and not asked:
            asked.append(ask_to_close(TITLE))

    run = Run(updater, ["--zip", package, "--target", target, "--exe", "game"], on_status)
    expect(asked and asked[0], "the close request was never sent")
    expect(run.proc.returncode == 0, f"exit status {run.proc.returncode}: {run.stderr}")
    expect(refused in run.statuses, f"the close was not refused; statuses {run.statuses[-5:]}")
    expect(run.boxes == [], f"boxes {run.boxes}")
    expect(open(os.path.join(target, "data", "f2999.txt")).read().endswith("2999"), "the last file was written")
    expect(not os.path.exists(package), "the zip is deleted after the complete extraction")
    expect(wait_for_file(os.path.join(target, "started")), "the client was not started")


# --- packages that must change nothing ------------------------------------------------

def snapshot(folder):
    """Everything below folder: kind, permissions, and for a file its time and bytes."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            key = os.path.relpath(path, folder)
            if stat.S_ISLNK(info.st_mode):
                seen[key] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                seen[key] = ("folder", stat.S_IMODE(info.st_mode))
            else:
                with open(path, "rb") as content:
                    digest = hashlib.sha256(content.read()).hexdigest()
                seen[key] = ("file", stat.S_IMODE(info.st_mode), info.st_mtime_ns, digest)
    return seen


def install_program(target):
    """An installed program folder as a release leaves it."""
    os.makedirs(os.path.join(target, "data", "deep"))
    os.makedirs(os.path.join(target, "sounds"))
    for name, content in (("game", GAME), ("data/a.txt", "alpha"), ("data/deep/b.txt", "bravo"),
                          ("locales.ftl", "hello = Hello\n" * 50), ("sounds/version.txt", "7"),
                          ("sounds/old.ogg", "OggS")):
        with open(os.path.join(target, name), "w") as out:
            out.write(content)
    os.chmod(os.path.join(target, "game"), 0o755)
    os.symlink("data/a.txt", os.path.join(target, "current-data"))


def mount_tmpfs(folder, options):
    """A small file system of its own at folder, in this process's private mount namespace."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    os.makedirs(folder)
    if libc.mount(b"tmpfs", folder.encode(), b"tmpfs", 0, options.encode()) != 0:
        raise AssertionError(f"mount tmpfs {options} at {folder}: {os.strerror(ctypes.get_errno())}")


def fill(folder, leave_free):
    """Fills the file system of folder until about leave_free bytes are free."""
    facts = os.statvfs(folder)
    with open(os.path.join(folder, "filler"), "wb") as out:
        out.write(bytes(max(0, facts.f_bavail * facts.f_frsize - leave_free)))


def release_entries(*extra):
    return [hostile.deflated("game", GAME.encode() + b"# new\n", mode=0o755), hostile.deflated("data/a.txt", b"alpha 2"),
            hostile.deflated("data/new/c.txt", b"charlie")] + list(extra)


def damaged_in_the_middle():
    entries = release_entries()
    middle = hostile.deflated("data/deep/b.txt", hostile.noise(20000, 2).hex().encode())
    damaged = bytearray(middle.stored)
    for k in range(len(damaged) // 2, len(damaged) // 2 + 16):
        damaged[k] ^= 0xFF
    middle.stored = bytes(damaged)
    return entries[:2] + [middle] + entries[2:]


def wrong_checksum_last():
    last = hostile.stored("data/zz-last.txt", b"the last entry")
    last.crc ^= 1
    return release_entries(last)


# Each case: what, the package's entries, the file system the program folder lies on
# (tmpfs options, or None for the test's own), what to do to it first, and a piece of the
# reason the box gives (None: the package installs).
REFUSALS = [
    ("a package that fits on a small disk installs", lambda: release_entries(
        hostile.stored("data/big.bin", hostile.noise(4 << 20, 1))), "size=64m", None, None),
    ("a checksum failure in the last entry", wrong_checksum_last, None, None, "CRC error: data/zz-last.txt"),
    ("damaged compressed data", damaged_in_the_middle, None, None, "data/deep/b.txt"),
    ("a package larger than the free space", lambda: release_entries(
        hostile.stored("data/big.bin", hostile.noise(24 << 20, 3))), "size=32m", lambda disk: fill(disk, 20 << 20),
     "Not enough free space"),
    ("a disk that runs out of room midway", lambda: release_entries(
        *[hostile.deflated("data/many/%03d.txt" % k, b"x" * 100) for k in range(80)]),
     "size=64m,nr_inodes=60", None, "No space left on device"),
    ("a 4000-character entry name", lambda: release_entries(hostile.deflated("data/" + "n" * 4000, b"x")),
     None, None, "File name too long"),
    ("a path longer than the system takes", lambda: release_entries(
        hostile.deflated("/".join(["deep"] * 1100) + "/f.txt", b"x")), None, None, "File name too long"),
    ("one entry of 5 GiB in 5 MB", lambda: hostile.one_entry_of(5), None, None, "would expand from"),
    ("50 entries of 100 MiB", lambda: hostile.entries_of(50, 100), None, None, "would expand from"),
    ("5000 entries of 1 MiB", lambda: hostile.entries_of(5000, 1), None, None, "would expand to"),
    ("50 entries of 100 MiB sharing one stream", lambda: hostile.overlapping(50, 100), None, None,
     "share the same bytes"),
    ("an entry holding more than it declares", lambda: release_entries(
        hostile.lying_size("data/lying.txt", hostile.noise(100000, 4).hex().encode(), 1000)), None, None,
     "holds more than the 1000 bytes it declares"),
    ("a sound pack whose last entry fails its checksum", lambda: [
        hostile.stored("sounds/version.txt", b"8"), hostile.deflated("sounds/new.ogg", b"OggS" * 100),
        wrong_checksum_last()[-1]], None, None, "CRC error"),
]
# Cases given as a sound pack: unpacked into the sounds folder, the client started from
# the program folder all the same.
SOUND_PACKS = {"a sound pack whose last entry fails its checksum"}

NOT_CHANGED = "\n\nCorvanta was not changed."


def run_refusal(updater, folder, case):
    what, entries, disk_options, prepare, reason = case
    disk = os.path.join(folder, "disk")
    if disk_options:
        mount_tmpfs(disk, disk_options)
    else:
        os.makedirs(disk)
    try:
        target = os.path.join(disk, "program")
        install_program(target)
        if prepare:
            prepare(disk)
        temp = os.path.join(folder, "temp")
        os.makedirs(temp)
        package = hostile.write(os.path.join(temp, "corvanta_update_1.zip"), entries())
        before = snapshot(target)
        arguments = ["--zip", package, "--target", target, "--exe", "game"]
        if what in SOUND_PACKS:
            arguments += ["--extract-dir", os.path.join(target, "sounds")]
        run = Run(updater, arguments)
        expect(run.proc.returncode == 0, f"{what}: exit status {run.proc.returncode}")
        expect(os.listdir(temp) == [], f"{what}: left in the temporary folder: {os.listdir(temp)}")
        if reason is None:
            expect(run.boxes == [], f"{what}: boxes {run.boxes}")
            expect(wait_for_file(os.path.join(target, "started")), f"{what}: the client was not started")
            with open(os.path.join(target, "data", "new", "c.txt")) as added:
                expect(added.read() == "charlie", f"{what}: a new file is missing")
            expect(not [n for n in os.listdir(target) if n.startswith(".corvanta-update")],
                   f"{what}: the working folder stayed: {os.listdir(target)}")
            return
        expect(len(run.boxes) == 1 and run.boxes[0][1] == "Update Failed", f"{what}: boxes {run.boxes}")
        text = next((t for t in run.boxes[0][2] if t.startswith("An error occurred:\n")), "")
        expect(reason in text and text.endswith(NOT_CHANGED), f"{what}: box text {text[:600]!r}")
        print(f"  {what}: {text.splitlines()[1][:160]}")
        after = snapshot(target)
        expect(after == before, f"{what}: the folder changed: added {sorted(set(after) - set(before))[:5]}, "
               f"removed {sorted(set(before) - set(after))[:5]}, "
               f"altered {[k for k in before if k in after and before[k] != after[k]][:5]}")
    finally:
        if disk_options:
            subprocess.run(["umount", "-l", disk], check=False)


def scenario_refusals(updater, folder):
    failures = []
    for number, case in enumerate(REFUSALS):
        place = os.path.join(folder, "case%02d" % number)
        os.makedirs(place)
        try:
            run_refusal(updater, place, case)
            print(f"  {case[0]}: ok")
        except AssertionError as failure:
            failures.append(str(failure))
            print(f"  {case[0]}: FAILED: {failure}")
        finally:
            shutil.rmtree(place, ignore_errors=True)
    expect(not failures, "\n".join(failures))


def in_private_mounts():
    """Runs this script again in a mount namespace of its own, so that the file systems it
    mounts vanish with it whatever happens; root only (./test runs as root)."""
    if os.environ.get("CORVANTA_PRIVATE_MOUNTS") == "1":
        return
    expect(os.geteuid() == 0, "mounting the small test file systems needs root")
    env = dict(os.environ, CORVANTA_PRIVATE_MOUNTS="1")
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv, env=env)
    sys.exit(result.returncode)


def main():
    scenario, updater = sys.argv[1], os.path.abspath(sys.argv[2])
    if scenario == "refusals":
        in_private_mounts()
    folder = tempfile.mkdtemp(prefix="corvanta-updater-e2e.")
    try:
        globals()["scenario_" + scenario](updater, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{scenario}: ok")


if __name__ == "__main__":
    main()
