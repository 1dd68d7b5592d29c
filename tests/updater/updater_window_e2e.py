#!/usr/bin/python3
"""The real updater window under Xvfb, read the way a screen reader reads it (AT-SPI).

Usage: updater_window_e2e.py SCENARIO PATH_TO_UPDATER
Scenarios: success, busy, damaged, timeout, close. Needs DISPLAY and the accessibility bus
(ci/with-services provides both), Debian's pyatspi and xdotool.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import pyatspi
from gi.repository import GLib

TITLE = "Corvanta Updater"
SAFETY_TIMEOUT_S = 45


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
                pyatspi.Registry.stop()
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
    expect(any(t.startswith("An error occurred:\n") for t in texts), f"box texts {texts}")
    expect(buttons == ["OK"], f"box buttons {buttons}")
    expect(os.path.exists(package), "a damaged zip stays")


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
    expect(os.path.exists(package), "the zip stays when the client does not close")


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


def main():
    scenario, updater = sys.argv[1], os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="corvanta-updater-e2e.")
    try:
        globals()["scenario_" + scenario](updater, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{scenario}: ok")


if __name__ == "__main__":
    main()
