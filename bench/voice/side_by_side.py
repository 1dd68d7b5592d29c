#!/usr/bin/env python3
"""Mouth-to-ear delay and CPU of a two-person voice call, Mumble's and ours, measured
side by side in one run by the same code.

Each client runs as a process of its own on a PulseAudio daemon of its own (null sinks:
"mic" feeds its microphone, "out" is its speakers); each Mumble client also has an X
display of its own (Xvfb). Both clients of a call send all the time (their microphones
on, Mumble in continuous transmission). For each direction, 100 ms tone bursts are
played into the talker's "mic" sink; the talker's microphone and the listener's speakers
are recorded from their monitors, each recording stamped against the monotonic clock as
it arrives, so that the two (on two sound servers) share one time base; the burst method
itself is the voice benchmarks' own (build/bench/voice_bursts). CPU is read from /proc
for the clients, for their sound servers and for the voice server over the bursts.

Mumble is set up with no wizard and no prompt: a client certificate per user in its
settings, the server's certificate trusted in its database, continuous transmission,
PulseAudio in and out. Every client leaves and joins afresh for each run; each Mumble
client is muted and unmuted once after both joined (a client that joins while the other
already sends can keep a backlog of over a second for the whole call otherwise). The
first burst of each direction is left out of the medians (it is often early).

  bench/voice/side_by_side.py [--build DIR] [--runs N] [--bursts N] [--profiles NAME,...]

Installs Mumble with bench/voice/setup.sh and runs itself inside ci/with-services (for
the LiveKit server). Not part of ./test.
"""
import argparse
import json
import os
import random
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RATE = 48000
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# name: (kind, settings). Mumble's: frames per packet (10 ms each), jitter buffer and
# output delay (10 ms steps), noise suppression (dB, 0 off). Ours: the voice options.
PROFILES = {
    "mumble-default": ("mumble", {"frames": 2, "jitter": 1, "output_delay": 5, "noise": -30}),
    "mumble-10ms": ("mumble", {"frames": 1, "jitter": 1, "output_delay": 5, "noise": -30}),
    "mumble-10ms-min-delay": ("mumble", {"frames": 1, "jitter": 1, "output_delay": 1, "noise": -30}),
    # The packets our voice core sends are 20 ms long: Mumble with those, at its lowest delay.
    "mumble-20ms-min-delay": ("mumble", {"frames": 2, "jitter": 1, "output_delay": 1, "noise": -30}),
    "ours": ("ours", {"echo_cancellation": True}),
    "ours-no-echo-cancellation": ("ours", {"echo_cancellation": False}),
}
DEFAULT_PROFILES = ["mumble-default", "mumble-10ms", "mumble-10ms-min-delay", "mumble-20ms-min-delay", "ours",
                    "ours-no-echo-cancellation"]


def cpu_seconds(pid):
    """User plus system CPU seconds of a process (and its waited-for children), or 0."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) / CLOCK_TICKS


def thread_cpu_seconds(pids):
    """CPU seconds by kind of thread (numbered workers of one kind together) of processes."""
    by_name = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/comm") as comm:
                    name = comm.read().strip().rstrip("0123456789-_# ") or "(unnamed)"
                with open(f"/proc/{pid}/task/{task}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            by_name[name] = by_name.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    return by_name


def isolated(command):
    """The command with a JACK database of its own: the audio libraries' JACK probing
    keeps a lock in a database under /dev/shm that every process of the user shares, and
    a client stopped in the middle of it would hang every later one (on this machine,
    others' too). The rest of /dev/shm stays shared with the sound server."""
    folder = f"/dev/shm/jack_db-{os.geteuid()}"
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            f'mkdir -p {folder} && mount -t tmpfs -o mode=0750 tmpfs {folder} && exec "$@"', "isolated", *command]


def free_display():
    number = 120 + random.randrange(200)
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return number


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(check, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not happen within {seconds} s")


class Place:
    """One client's surroundings: a home, a runtime folder with its own PulseAudio
    daemon (null sinks "mic" and "out"), and on demand an X display."""

    def __init__(self, root, name):
        self.name = name
        self.home = root / name / "home"
        self.runtime = root / name / "run"
        self.home.mkdir(parents=True)
        self.runtime.mkdir(parents=True)
        self.runtime.chmod(0o700)
        self.env = dict(os.environ, HOME=str(self.home), XDG_RUNTIME_DIR=str(self.runtime))
        self.env.pop("PULSE_SERVER", None)
        # A sound server claims its name on the session bus, where the test session's
        # own already holds it: these stay off the bus (an address where none listens,
        # so that none is started either).
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.runtime / 'no-bus'}"
        self.env.pop("DISPLAY", None)
        self.xvfb = None
        self.log = open(root / f"{name}-pulse.log", "w")
        self.sound_server = subprocess.Popen(
            ["pulseaudio", "-n", "--exit-idle-time=-1", "--log-target=stderr",
             "--load=module-null-sink sink_name=out rate=48000",
             "--load=module-null-sink sink_name=mic rate=48000",
             "--load=module-native-protocol-unix auth-anonymous=1", "--load=module-always-sink"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=self.log)
        wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0, 10,
                 f"{name}'s sound server starting")
        subprocess.run(["pactl", "set-default-sink", "out"], env=self.env, check=True)
        subprocess.run(["pactl", "set-default-source", "mic.monitor"], env=self.env, check=True)
        self.sound_server_pid = self.sound_server.pid

    def add_display(self):
        number = free_display()
        self.xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 10, "the X server starting")
        self.env["DISPLAY"] = f":{number}"

    def close(self):
        self.sound_server.terminate()
        self.sound_server.wait()
        self.log.close()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()


class Recorder:
    """parec of one monitor into a file; every chunk stamped on arrival, so the time of
    the first sample is known on the monotonic clock (the earliest stamp less the audio
    before it: a chunk can arrive late, never early)."""

    def __init__(self, place, source, path):
        self.path = path
        self.start = None
        self.process = subprocess.Popen(
            ["parec", "-d", source, "--format=s16le", f"--rate={RATE}", "--channels=1", "--latency-msec=5"],
            env=place.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        samples = 0
        with open(self.path, "wb") as out:
            while True:
                chunk = self.process.stdout.read1(4096)
                if not chunk:
                    return
                now = time.monotonic()
                out.write(chunk)
                samples += len(chunk) // 2
                first = now - samples / RATE
                if self.start is None or first < self.start:
                    self.start = first

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.thread.join()


def sample_offset(mouth, ear):
    """Where the ear recording's first sample falls in the mouth recording."""
    return round((ear.start - mouth.start) * RATE)


class MumbleCall:
    def __init__(self, root, settings, places):
        self.root = root
        self.settings = settings
        self.places = places
        self.port = free_port()
        self.server = None
        self.clients = []

    def _certificate(self, folder, name):
        key, cert = folder / f"{name}.key", folder / f"{name}.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "30", "-subj", f"/CN={name}"], check=True, capture_output=True)
        return key, cert

    def start_server(self):
        folder = self.root / "murmur"
        folder.mkdir()
        key, cert = self._certificate(folder, "server")
        der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], check=True,
                             capture_output=True).stdout
        import hashlib
        self.server_digest = hashlib.sha1(der).hexdigest()
        self.log = folder / "murmur.log"
        (folder / "murmur.ini").write_text(
            f"database={folder / 'murmur.sqlite'}\nhost=127.0.0.1\nport={self.port}\n"
            f"sslCert={cert}\nsslKey={key}\nbandwidth=130000\nusers=10\nwelcometext=\nallowping=true\n"
            "opusthreshold=0\ncertrequired=false\n")
        if os.geteuid() == 0:
            # Started as root, murmurd goes on as the package's own user, which must
            # reach its folder (the scratch folders above it are root's own).
            for path in [folder, *folder.iterdir()]:
                shutil.chown(path, user="mumble-server")
            for parent in folder.parents:
                if parent == Path(tempfile.gettempdir()):
                    break
                parent.chmod(parent.stat().st_mode | 0o711)
        self.log_file = open(self.log, "w")  # in the foreground it logs to its output
        self.server = subprocess.Popen(["murmurd", "-fg", "-ini", str(folder / "murmur.ini")],
                                       stdout=self.log_file, stderr=subprocess.STDOUT)
        wait_for(lambda: self.log.exists() and "Server listening" in self.log.read_text(errors="replace"), 20,
                 "murmurd listening")

    def _prepare(self, place, user):
        key, cert = self._certificate(place.home, user)
        p12 = place.home / f"{user}.p12"
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-passout", "pass:", "-out", p12],
                       check=True, capture_output=True)
        s = self.settings
        config = place.home / ".config" / "Mumble"
        config.mkdir(parents=True, exist_ok=True)
        (config / "Mumble.conf").write_text(
            "[General]\nlastupdate=2\n\n"
            f"[audio]\ntransmit=0\noutputdelay={s['output_delay']}\nnoisesupress={s['noise']}\necho=false\n"
            "quality=40000\n\n"
            f"[net]\ncertificate={qt_ini_bytearray(p12.read_bytes())}\nframesperpacket={s['frames']}\n"
            f"jitterbuffer={s['jitter']}\n\n"
            "[ui]\naskonquit=false\nusage=false\nupdatecheck=false\n")
        data = place.home / ".local" / "share" / "Mumble" / "Mumble"
        data.mkdir(parents=True)
        with sqlite3.connect(data / "mumble.sqlite") as db:
            db.execute("CREATE TABLE IF NOT EXISTS `cert` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `hostname` TEXT, "
                       "`port` INTEGER, `digest` TEXT)")
            db.execute("INSERT INTO cert (hostname, port, digest) VALUES (?, ?, ?)",
                       ("127.0.0.1", self.port, self.server_digest))

    def join(self):
        self.start_server()
        for place, user in zip(self.places, ("userA", "userB")):
            if not (place.home / ".config" / "Mumble" / "Mumble.conf").exists():
                self._prepare(place, user)
            client = subprocess.Popen(isolated(["mumble", f"mumble://{user}@127.0.0.1:{self.port}/?version=1.2.0"]),
                                      env=place.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.clients.append(client)
        wait_for(lambda: self.log.read_text(errors="replace").count("Authenticated") >= 2, 60,
                 "both Mumble clients joining")
        time.sleep(1.0)
        for place in self.places:
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=place.env,
                                     capture_output=True, text=True).stdout.split()
            names = [subprocess.run(["xdotool", "getwindowname", w], env=place.env, capture_output=True,
                                    text=True).stdout.strip() for w in windows]
            others = [n for n in names if not n.startswith("Mumble -- ")]
            if others:
                raise RuntimeError(f"Mumble of {place.name} shows more than its window: {others}")
            for action in ("mute", "unmute"):
                subprocess.run(["mumble", "rpc", action], env=place.env, capture_output=True, timeout=20)
                time.sleep(0.3)
        time.sleep(2.0)

    def client_pids(self):
        return [client.pid for client in self.clients]

    def server_pid(self):
        return self.server.pid

    def leave(self):
        for client in self.clients:
            client.terminate()
        for client in self.clients:
            try:
                client.wait(10)
            except subprocess.TimeoutExpired:
                client.kill()
        self.server.terminate()
        self.server.wait()
        self.log_file.close()


def qt_ini_bytearray(data):
    """A byte array as QSettings writes it in an INI file (@ByteArray(...), escaped)."""
    text = "@ByteArray(" + data.decode("latin1") + ")"
    out = []
    quote = False
    escape_digit = False
    named = {"\a": "\\a", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t", "\v": "\\v"}
    for ch in text:
        code = ord(ch)
        if ch in ";,=":
            quote = True
        if escape_digit and ch in "0123456789abcdefABCDEF":
            out.append(f"\\x{code:x}")
            continue
        escape_digit = False
        if code == 0:
            out.append("\\0")
            escape_digit = True
        elif ch in named:
            out.append(named[ch])
        elif ch in '"\\':
            out.append("\\" + ch)
        elif code <= 0x1F or code >= 0x7F:
            out.append(f"\\x{code:x}")
            escape_digit = True
        else:
            out.append(ch)
    result = "".join(out)
    return f'"{result}"' if quote else result


class OurCall:
    def __init__(self, root, settings, places, build):
        self.settings = settings
        self.places = places
        self.build = build
        self.url = os.environ["CORVANTA_LIVEKIT_URL"]
        self.room = f"side-{os.getpid()}-{random.randrange(1 << 30)}"
        self.peers = []

    def _ask(self, peer, command, expect):
        peer.stdin.write(command + "\n")
        peer.stdin.flush()
        line = peer.stdout.readline().strip()
        if line != expect:
            raise RuntimeError(f"voice_peer answered {line!r} to {command!r}")

    def join(self):
        for place, user in zip(self.places, ("a", "b")):
            command = [str(self.build / "bench" / "voice_peer"), self.url, user, self.room]
            if not self.settings["echo_cancellation"]:
                command.append("--no-echo-cancellation")
            peer = subprocess.Popen(isolated(command), env=place.env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            line = peer.stdout.readline().strip()
            if line != "joined":
                raise RuntimeError(f"voice_peer {user}: {line or 'ended'}")
            self.peers.append(peer)
        for peer in self.peers:
            self._ask(peer, "mic on", "mic on")
        time.sleep(2.0)

    def client_pids(self):
        return [peer.pid for peer in self.peers]

    def server_pid(self):
        return int(os.environ.get("CORVANTA_LIVEKIT_SERVER_PID", "0"))

    def leave(self):
        for peer in self.peers:
            try:
                peer.stdin.write("quit\n")
                peer.stdin.flush()
            except OSError:
                pass
        for peer in self.peers:
            try:
                peer.wait(15)
            except subprocess.TimeoutExpired:
                peer.kill()


def livekit_server_pid():
    port = os.environ["CORVANTA_LIVEKIT_URL"].rsplit(":", 1)[1]
    found = subprocess.run(["ss", "-Hltnp", f"sport = :{port}"], capture_output=True, text=True).stdout
    if "pid=" in found:
        return int(found.split("pid=", 1)[1].split(",", 1)[0])
    return 0


def measure_direction(work, talker, listener, bursts, call, bursts_tool):
    signal_file = work / "bursts.wav"
    if not signal_file.exists():
        subprocess.run([bursts_tool, "signal", str(bursts), signal_file], check=True)
    mouth = Recorder(talker, "mic.monitor", work / f"{talker.name}-mouth.raw")
    ear = Recorder(listener, "out.monitor", work / f"{listener.name}-ear.raw")
    time.sleep(0.7)
    watched = {"clients": call.client_pids(), "sound servers": [talker.sound_server_pid, listener.sound_server_pid],
               "voice server": [call.server_pid()]}
    before = {group: sum(cpu_seconds(pid) for pid in pids) for group, pids in watched.items()}
    threads_before = thread_cpu_seconds(call.client_pids())
    started = time.monotonic()
    subprocess.run(["paplay", "-d", "mic", signal_file], env=talker.env, check=True)
    time.sleep(1.0)
    seconds = time.monotonic() - started
    cpu = {group: 100.0 * (sum(cpu_seconds(pid) for pid in pids) - before[group]) / seconds
           for group, pids in watched.items()}
    threads = {name: 100.0 * (used - threads_before.get(name, 0.0)) / seconds
               for name, used in thread_cpu_seconds(call.client_pids()).items()}
    mouth.stop()
    ear.stop()
    found = json.loads(subprocess.run([bursts_tool, "delays", mouth.path, ear.path,
                                       str(sample_offset(mouth, ear))], check=True, capture_output=True,
                                      text=True).stdout)
    found["cpu"] = cpu
    found["threads"] = threads
    return found


def check_time_base(root, bursts_tool):
    """Two recorders on one sound server, a mark played into both sinks at once: how far
    apart the stamps put the two recordings from where the mark puts them."""
    place = Place(root, "time-base")
    try:
        module = subprocess.run(["pactl", "load-module", "module-combine-sink", "sink_name=both", "slaves=mic,out"],
                                env=place.env, check=True, capture_output=True, text=True).stdout.strip()
        mark = root / "mark.wav"
        subprocess.run([bursts_tool, "mark", mark], check=True)
        errors = []
        for attempt in range(3):
            one = Recorder(place, "mic.monitor", root / "one.raw")
            two = Recorder(place, "out.monitor", root / "two.raw")
            time.sleep(0.5 + 0.1 * attempt)
            subprocess.run(["paplay", "-d", "both", mark], env=place.env, check=True)
            time.sleep(0.5)
            one.stop()
            two.stop()
            # Measured as a burst each way: a mark counts as an onset in each recording.
            found = json.loads(subprocess.run([bursts_tool, "delays", root / "one.raw", root / "two.raw",
                                               str(sample_offset(one, two))], check=True, capture_output=True,
                                              text=True).stdout)
            errors.append(found.get("mark_offset_ms"))
        subprocess.run(["pactl", "unload-module", module], env=place.env, capture_output=True)
        return [e for e in errors if e is not None]
    finally:
        place.close()


def summary(values):
    return f"{min(values):.1f}-{max(values):.1f}" if values else "-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bursts", type=int, default=16)
    parser.add_argument("--profiles", default=",".join(DEFAULT_PROFILES))
    parser.add_argument("--keep", action="store_true", help="keep the recordings and logs")
    args = parser.parse_args()
    if not os.environ.get("CORVANTA_SESSION_INNER"):
        subprocess.run([ROOT / "bench" / "voice" / "setup.sh"], check=True)
        os.execv(ROOT / "ci" / "with-services", [str(ROOT / "ci" / "with-services"), sys.executable, *sys.argv])
    build = Path(args.build).resolve()
    bursts_tool = str(build / "bench" / "voice_bursts")
    profiles = [name.strip() for name in args.profiles.split(",") if name.strip()]
    os.environ["CORVANTA_LIVEKIT_SERVER_PID"] = str(livekit_server_pid())
    load = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    print(f"load at start: {load} ({os.cpu_count()} cores); {args.runs} runs of {args.bursts} bursts each way "
          "per profile, the profiles taking turns run by run")
    root = Path(tempfile.mkdtemp(prefix="voice-side-"))
    results = {name: [] for name in profiles}
    try:
        errors = check_time_base(root, bursts_tool)
        print("time base: two recorders on one sound server, one mark: the stamps put them "
              + ", ".join(f"{e:+.1f}" for e in errors) + " ms off where the mark puts them", flush=True)
        for run in range(args.runs):
            for name in profiles:
                kind, settings = PROFILES[name]
                work = root / f"{name}-{run}"
                work.mkdir()
                places = []
                call = None
                try:
                    places = [Place(work, "a")]
                    places.append(Place(work, "b"))
                    if kind == "mumble":
                        for place in places:
                            place.add_display()
                        call = MumbleCall(work, settings, places)
                    else:
                        call = OurCall(work, settings, places, build)
                    call.join()
                    legs = {}
                    for direction, (talker, listener) in (("A to B", places), ("B to A", places[::-1])):
                        legs[direction] = measure_direction(work, talker, listener, args.bursts, call, bursts_tool)
                    results[name].append(legs)
                    ab, ba = legs["A to B"], legs["B to A"]
                    print(f"run {run + 1} {name}: median A to B {statistics.median(ab['delays_ms'][1:] or [0]):.0f} ms,"
                          f" B to A {statistics.median(ba['delays_ms'][1:] or [0]):.0f} ms; lost "
                          f"{ab['sent'] - ab['received']} / {ba['sent'] - ba['received']} (of those heard in their "
                          f"second, the tone misread: {ab['unread']} / {ba['unread']}; onsets that match no burst: "
                          f"{ab['unknown']} / {ba['unknown']}); clients "
                          f"{ab['cpu']['clients']:.1f} / {ba['cpu']['clients']:.1f} % CPU", flush=True)
                except Exception as error:  # a profile that fails is reported and the others go on
                    print(f"run {run + 1} {name}: failed: {error}", flush=True)
                finally:
                    if call:
                        call.leave()
                    for place in places:
                        place.close()
    finally:
        if args.keep:
            print(f"kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print_table(results, profiles, load)


def print_table(results, profiles, load):
    rows = []
    for name in profiles:
        runs = results[name]
        if not runs:
            rows.append((name, None))
            continue
        row = {}
        for direction in ("A to B", "B to A"):
            delays = [d for legs in runs for d in legs[direction]["delays_ms"][1:]]
            row[direction] = statistics.median(delays) if delays else float("nan")
            row[direction + " runs"] = [statistics.median(legs[direction]["delays_ms"][1:] or [0]) for legs in runs]
        row["lost"] = sum(legs[d]["sent"] - legs[d]["received"] for legs in runs for d in legs)
        row["unread"] = sum(legs[d].get("unread", 0) for legs in runs for d in legs)
        row["sent"] = sum(legs[d]["sent"] for legs in runs for d in legs)
        for group in ("clients", "sound servers", "voice server"):
            row[group] = [legs[d]["cpu"][group] for legs in runs for d in legs]
        rows.append((name, row))
    mumble_best = [r for n, r in rows if r and PROFILES[n][0] == "mumble"]
    best = min(mumble_best, key=lambda r: (r["A to B"] + r["B to A"]) / 2) if mumble_best else None
    print()
    print(f"| profile | mouth-to-ear median A→B / B→A (per-run medians) | lost | CPU of both clients | "
          f"both sound servers | voice server | delay / Mumble's best | clients' CPU / Mumble's best | "
          f"clients and sound servers / Mumble's best |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, row in rows:
        if not row:
            print(f"| {name} | failed | | | | | | | |")
            continue
        delay_ratio = cpu_ratio = call_ratio = "-"
        if best:
            delay_ratio = f"{(row['A to B'] + row['B to A']) / (best['A to B'] + best['B to A']):.2f}"
            cpu_ratio = f"{statistics.mean(row['clients']) / statistics.mean(best['clients']):.2f}"
            whole = statistics.mean(row["clients"]) + statistics.mean(row["sound servers"])
            best_whole = statistics.mean(best["clients"]) + statistics.mean(best["sound servers"])
            call_ratio = f"{whole / best_whole:.2f}"
        runs = ", ".join(f"{a:.0f}/{b:.0f}" for a, b in zip(row["A to B runs"], row["B to A runs"]))
        lost = f"{row['lost']}/{row['sent']}" + (f" ({row['unread']} heard, tone misread)" if row["unread"] else "")
        print(f"| {name} | {row['A to B']:.0f} / {row['B to A']:.0f} ms ({runs}) | {lost} | "
              f"{summary(row['clients'])} % | {summary(row['sound servers'])} % | {summary(row['voice server'])} % | "
              f"{delay_ratio} | {cpu_ratio} | {call_ratio} |")
    print("\nCPU of both clients by kind of thread (% of one core, mean over every direction of every run):")
    for name in profiles:
        runs = results[name]
        legs = [legs[d] for legs in runs for d in legs]
        if not legs:
            continue
        totals = {}
        for leg in legs:
            for thread, percent in leg.get("threads", {}).items():
                totals[thread] = totals.get(thread, 0.0) + percent / len(legs)
        shown = ", ".join(f"{thread} {percent:.1f}" for thread, percent in
                          sorted(totals.items(), key=lambda item: -item[1]) if percent >= 0.1)
        print(f"  {name}: {shown}")
    print(f"\nload at the end: {' '.join(Path('/proc/loadavg').read_text().split()[:3])} (at the start: {load})")


if __name__ == "__main__":
    main()
