#!/usr/bin/python3
"""Voice chat at a table on the real client: a scripted game server grants rooms on the
local LiveKit server, a Python LiveKit participant sits in the room, the speakers are the
"out" null sink and the microphone the "mic" sink's monitor.

These tests need the LiveKit server that the test session starts and the participant's
environment; where the session started the server, anything missing is a failure."""

import array
import json
import math
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid
import wave

import pyatspi

from harness import SOURCE_DIR, ClientRun, Game, main, showing, wait_until

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "voice"))
from livekit_token import access_token  # noqa: E402

LIVEKIT_URL = os.environ.get("CORVANTA_LIVEKIT_URL", "")
LIVEKIT_SERVER = os.environ.get("CORVANTA_LIVEKIT_SERVER", "")
DEPS_DIR = os.environ.get("CORVANTA_DEPS_DIR") or os.path.expanduser("~/.cache/corvanta-deps")
PEER_PYTHON = os.path.join(DEPS_DIR, "livekit", "venv", "bin", "python")
PEER_SCRIPT = os.path.join(SOURCE_DIR, "tests", "voice", "tone_peer.py")
TABLE = "table-7"
# Voice rooms come up over real network stacks; generous, and every wait ends early.
VOICE_WAIT = 60

LISTEN_ONLY = "Joined voice chat. Your microphone is off."
LEFT = "Left voice chat."
MIC_ON = "Microphone on."


def frequency_of(samples, rate=48000):
    """The tone's frequency from rising zero crossings with a little hysteresis; 0 for silence."""
    if not samples or max(abs(s) for s in samples) < 300:
        return 0.0
    threshold = 100
    crossings = []
    below = samples[0] < -threshold
    for i, sample in enumerate(samples):
        if below and sample > threshold:
            crossings.append(i)
            below = False
        elif sample < -threshold:
            below = True
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


def write_tone(path, frequency, seconds, amplitude=0.3, rate=48000):
    samples = array.array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * frequency * i / rate))
                                for i in range(int(seconds * rate))))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


class Recording:
    """What the speakers get: the "out" sink's monitor, recorded to a file."""

    def __init__(self, path):
        self.path = path
        self.process = subprocess.Popen(["parec", "-d", "out.monitor", "--format=s16le", "--rate=48000",
                                         "--channels=2", "--latency-msec=20", path])

    def recent_frequency(self, seconds=0.5):
        frame_bytes = 4
        wanted = int(seconds * 48000) * frame_bytes
        try:
            with open(self.path, "rb") as source:
                source.seek(0, os.SEEK_END)
                size = source.tell() - source.tell() % frame_bytes
                if size < wanted:
                    return 0.0
                source.seek(size - wanted)
                data = array.array("h", source.read(wanted))
        except OSError:
            return 0.0
        return frequency_of(list(data[0::2]))

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Peer:
    """The other participant (tests/voice/tone_peer.py) and the events it reports."""

    def __init__(self, url, room, *arguments):
        env = dict(os.environ, LIVEKIT_API_KEY="devkey", LIVEKIT_API_SECRET="secret")
        self.process = subprocess.Popen([PEER_PYTHON, PEER_SCRIPT, "--url", url, "--room", room] + list(arguments),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        self.events = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                continue
        self.events.put({"event": "<ended>"})

    def wait_for(self, event, timeout=VOICE_WAIT):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the participant did not report %r" % event)
            try:
                report = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if report.get("event") == event:
                return report
            if report.get("event") == "<ended>":
                raise AssertionError("the participant ended before %r" % event)

    def finish(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(15)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(5)
        self.reader.join(10)
        if not self.reader.is_alive():
            self.process.stdout.close()


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_udp_range(count=100):
    """The first base in 30000..39900 whose `count` UDP ports are all free now."""
    for base in range(30000 + (os.getpid() % 50) * 200, 40000, 200):
        probes = []
        try:
            for port in range(base, base + count + 1):
                probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                probes.append(probe)
                probe.bind(("127.0.0.1", port))
            return base
        except OSError:
            continue
        finally:
            for probe in probes:
                probe.close()
    raise AssertionError("no free UDP range for a LiveKit server")


class PrivateLiveKit:
    """A LiveKit server of this test's own, so that stopping it disturbs nobody else."""

    def __init__(self, log_path):
        self.port = free_tcp_port()
        udp = free_udp_range()
        config = ("port: %d\nbind_addresses: [127.0.0.1]\nrtc:\n  tcp_port: %d\n  port_range_start: %d\n"
                  "  port_range_end: %d\n  use_external_ip: false\n  node_ip: 127.0.0.1\nkeys:\n  devkey: secret\n"
                  "logging:\n  level: warn\n" % (self.port, free_tcp_port(), udp, udp + 100))
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([LIVEKIT_SERVER, "--dev", "--bind", "127.0.0.1", "--config-body", config],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(self.listening, "the private LiveKit server to listen")
        self.url = "ws://127.0.0.1:%d" % self.port

    def listening(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            return probe.connect_ex(("127.0.0.1", self.port)) == 0

    def stop_once(self, heard):
        """A first SIGTERM drains the rooms, a second ends the server and tells its
        clients; the second is repeated until `heard()` holds or the server is gone."""
        self.process.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + VOICE_WAIT
        while time.monotonic() < deadline and not heard():
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
            time.sleep(0.5)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        self.log.close()


class VoiceGame(Game):
    """Grants voice rooms for the table the player sits at; `refusal` answers joins instead."""

    def __init__(self, livekit_url, room, table=TABLE, voice_enabled=True):
        self.livekit_url = livekit_url
        self.room = room
        self.table = table
        self.voice_enabled = voice_enabled
        self.refusal = None

    async def on_authorize(self, connection, packet):
        connection.authorized = True
        connection.username = packet.get("username") or "Guest"
        voice = {"enabled": True, "provider": "livekit", "url": self.livekit_url} if self.voice_enabled else None
        await connection.send({"type": "authorize_success", "username": connection.username, "version": "demo-1",
                               "locale": "en", "voice": voice})
        await connection.send({"type": "table_context", "table_id": self.table})

    async def on_packet(self, connection, packet):
        if packet.get("type") != "voice_join":
            return
        if self.refusal is not None:
            await connection.send(dict(self.refusal, type="voice_join_error"))
            return
        await connection.send({"type": "voice_join_info", "scope": "table", "context_id": packet.get("context_id"),
                               "url": self.livekit_url, "token": access_token(connection.username, self.room)})


class VoiceRun(ClientRun):
    livekit_url = LIVEKIT_URL

    @classmethod
    def setUpClass(cls):
        if not LIVEKIT_URL:
            raise AssertionError("the test session started no LiveKit server (CORVANTA_LIVEKIT_URL)")
        for needed in (PEER_PYTHON, LIVEKIT_SERVER):
            if not os.path.exists(needed):
                raise AssertionError("missing for the voice tests: %s" % needed)

    def setUp(self):
        self.room = "e2e-" + uuid.uuid4().hex[:12]
        self.peers = []
        self.recording = None
        self.livekit = None
        super().setUp()

    def tearDown(self):
        for peer in self.peers:
            peer.finish()
        if self.recording:
            self.recording.stop()
        super().tearDown()
        if self.livekit:
            self.livekit.close()

    def game_for_test(self):
        self.voice_game = VoiceGame(self.livekit_url, self.room)
        return self.voice_game

    def peer(self, *arguments):
        peer = Peer(self.livekit_url, self.room, "--timeout", "170", *arguments)
        self.peers.append(peer)
        peer.wait_for("joined")
        return peer

    def open_main_window(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.start_client()
        window = self.main_window()
        self.server.wait_for("authorize")
        self.server.wait_for("audio_input_devices")
        return window

    def button(self, window, name):
        return self.find(pyatspi.ROLE_PUSH_BUTTON, name, within=window)

    def wait_focused(self, control, what):
        wait_until(lambda: self.focused(control), what + " to have the focus")

    def marker(self, text):
        """A spoken line after everything sent before it, so what came before is done."""
        self.server.send({"type": "speak", "text": text})
        self.wait_spoken(text)

    def sent(self, packet_type):
        return [packet for _, packet in self.server.seen() if packet.get("type") == packet_type]

    def join_with_alt_v(self, window):
        """Alt+V from the focused Join button; returns once the room is up and the server told."""
        join = self.button(window, "Join voice chat")
        join.queryComponent().grabFocus()
        self.wait_focused(join, "the Join button")
        self.keys("alt+v")
        self.assertEqual(self.server.wait_for("voice_join"), {"type": "voice_join", "scope": "table",
                                                              "context_id": TABLE})
        self.wait_spoken(LISTEN_ONLY)
        self.assertEqual(self.server.wait_for("voice_presence", timeout=VOICE_WAIT),
                         {"type": "voice_presence", "state": "connected", "scope": "table", "context_id": TABLE})
        leave = self.button(window, "Leave voice chat")
        self.wait_focused(leave, "the Leave button")
        return leave


class TableVoice(VoiceRun):
    def test_join_hear_speak_and_leave(self):
        singer = self.peer("--identity", "singer", "--publish-hz", "660", "--listen-seconds", "1.0")
        singer.wait_for("published")
        self.recording = Recording(os.path.join(self.folder, "speakers.raw"))
        window = self.open_main_window()
        leave = self.join_with_alt_v(window)

        # The other participant's tone comes out of the speakers.
        wait_until(lambda: abs(self.recording.recent_frequency() - 660) < 15,
                   "660 Hz on the speakers; now %.1f Hz" % self.recording.recent_frequency(), timeout=VOICE_WAIT)

        # Alt+Shift+V publishes what the microphone hears: a 440 Hz tone played into it.
        tone = os.path.join(self.folder, "mic.wav")
        write_tone(tone, 440, 60)
        player = subprocess.Popen(["paplay", "-d", "mic", tone])
        try:
            self.keys("alt+shift+v")
            self.wait_spoken(MIC_ON)
            mic = self.find(pyatspi.ROLE_CHECK_BOX, "Microphone", within=window)
            wait_until(lambda: mic.getState().contains(pyatspi.STATE_CHECKED), "the box to be checked")
            self.assertIn("voice_mic_on.ogg", self.played("voice_mic"))
            heard = singer.wait_for("heard")
            self.assertAlmostEqual(heard["frequency"], 440, delta=15)
            self.assertEqual(heard["participant"], "kim")
        finally:
            player.terminate()
            player.wait(10)

        # Leave, from the keyboard on the focused Leave button.
        self.wait_focused(leave, "the Leave button")
        self.keys("space")
        self.assertEqual(self.server.wait_for("voice_leave"), {"type": "voice_leave", "scope": "table",
                                                               "context_id": TABLE})
        self.wait_spoken(LEFT)
        join = self.button(window, "Join voice chat")
        self.wait_focused(join, "the Join button")
        self.assertFalse(showing(leave))
        self.marker("left")
        self.assertEqual(len(self.sent("voice_presence")), 1, "the server is told of the connection once")

    def test_a_closed_context_ends_voice_without_a_leave(self):
        window = self.open_main_window()
        self.join_with_alt_v(window)
        self.server.send({"type": "voice_context_closed", "scope": "table", "context_id": TABLE})
        join = self.button(window, "Join voice chat")
        self.wait_focused(join, "the Join button")
        self.marker("closed")
        self.assertEqual(self.sent("voice_leave"), [])
        self.assertNotIn(LEFT, [line["text"] for line in self.spoken()])

    def test_the_voice_core_is_loaded_at_the_first_join(self):
        def core_loaded():
            with open("/proc/%d/maps" % self.process.pid) as maps:
                return "liblivekit_ffi" in maps.read()
        window = self.open_main_window()
        self.marker("window open")
        self.assertFalse(core_loaded(), "the window's start loads no voice core")
        self.join_with_alt_v(window)
        self.assertTrue(core_loaded())

    def test_a_join_without_the_voice_core_says_why_and_asks_nothing(self):
        self.client_env = {"CORVANTA_LIVEKIT_FFI": os.path.join(self.folder, "liblivekit_ffi.so")}
        window = self.open_main_window()
        join = self.button(window, "Join voice chat")
        join.queryComponent().grabFocus()
        self.wait_focused(join, "the Join button")
        # The second press comes while the first one's look for the core may still run.
        self.keys("alt+v")
        self.keys("alt+v")
        self.wait_spoken("Voice chat is not available in this build.")
        self.marker("refused")
        self.assertEqual(self.sent("voice_join"), [])
        self.wait_focused(join, "the Join button")

    def test_joins_that_cannot_happen_say_why(self):
        window = self.open_main_window()
        join = self.button(window, "Join voice chat")
        join.queryComponent().grabFocus()
        self.wait_focused(join, "the Join button")
        cases = [
            ({"type": "table_context", "table_id": None}, None,
             "You need to sit at a table to join voice chat."),
            ({"type": "table_context", "table_id": TABLE}, {"context_id": TABLE, "key": "no-such-key",
                                                           "text": "The table's voice room is full."},
             "The table's voice room is full."),
            (None, {"key": "voice-chat-sdk-missing"}, "Voice chat is not available in this build."),
            (None, {"context_id": TABLE}, "Voice chat is not available right now."),
        ]
        for packet, refusal, said in cases:
            with self.subTest(said=said):
                if packet:
                    self.server.send(packet)
                self.voice_game.refusal = refusal
                self.marker("ready for " + said)
                self.keys("alt+v")
                self.wait_spoken(said)
                self.wait_focused(join, "the Join button")
        self.marker("refused")
        self.assertEqual(len(self.sent("voice_join")), 3, "a join is asked for only at a table")
        self.assertEqual(self.sent("voice_presence"), [])


class PrivateVoiceRun(VoiceRun):
    """Voice through a LiveKit server of the test's own, which it may stop."""

    def setUp(self):
        super().setUp()
        self.livekit = PrivateLiveKit(os.path.join(self.folder, "livekit.log"))
        self.livekit_url = self.livekit.url
        self.voice_game.livekit_url = self.livekit.url


class CloseInACall(PrivateVoiceRun):
    """Closing the window during a call: with everything answering, with a voice server
    that stopped answering mid-call (its process stopped), and with a speech server that
    takes the connection and never answers. The client ends each time without waiting
    for the room or the speech."""

    def test_closing_the_window_in_a_call_ends_the_client(self):
        from test_broken_desktop import SilentSpeechServer
        speech_socket = os.path.join(self.folder, "speechd.sock")
        silent_speech = SilentSpeechServer(speech_socket)
        self.addCleanup(silent_speech.close)
        cases = [("everything answering", False, {}),
                 ("voice server silent", True, {}),
                 ("speech server silent", False, {"SPEECHD_ADDRESS": "unix_socket:" + speech_socket})]
        for what, stop_voice, environment in cases:
            with self.subTest(what):
                self.client_env = environment
                window = self.open_main_window()
                self.join_with_alt_v(window)
                self.keys("alt+shift+v")
                self.wait_spoken(MIC_ON)
                if stop_voice:
                    self.livekit.process.send_signal(signal.SIGSTOP)
                try:
                    self.ask_to_close()
                    asked = time.monotonic()
                    wait_until(lambda: self.process.poll() is not None, "the client to end")
                    print("closed in a call, %s: the client ended %.0f ms after the close request" %
                          (what, (time.monotonic() - asked) * 1000), flush=True)
                finally:
                    if stop_voice:
                        self.livekit.process.send_signal(signal.SIGCONT)
                self.assertEqual(self.process.returncode, 0)
                self.assertFalse(self.sent("voice_leave"), "a close tells the server nothing")
                self.client_log.close()


class MicrophoneChoice(VoiceRun):
    """The stored microphone is checked against the devices present at each login."""

    def store_microphone(self, device_id, name):
        record = self.identities()
        record.setdefault("client_options", {}).setdefault("audio", {}).update(
            {"input_device_id": device_id, "input_device_name": name})
        with open(self.identities_path(), "w") as out:
            json.dump(record, out, indent=2)

    def login_and_stop(self):
        """Logs in, returns the corrections and the device list the client reported."""
        before = len(self.server.seen())
        self.start_client()
        self.main_window()
        devices = self.server.wait_for("audio_input_devices")["devices"]
        corrections = [(p["key"], p["value"]) for _, p in self.server.seen()[before:]
                       if p.get("type") == "set_preference" and p["key"].startswith("audio/input_device")]
        # The client writes its settings a moment after a change; what it corrected is
        # in the file before it is stopped.
        for key, value in corrections:
            wait_until(lambda: self.identities()["client_options"]["audio"][key.split("/")[-1]] == value,
                       "the corrected %s stored" % key)
        self.settled_identities()
        self.process.terminate()
        self.process.wait(20)
        return corrections, devices

    def stored_microphone(self):
        audio = self.identities()["client_options"]["audio"]
        return audio["input_device_id"], audio["input_device_name"]

    def test_a_gone_microphone_is_forgotten_and_a_stale_name_corrected(self):
        self.save_account("acc-1", "kim", "password", auto_login=True)
        self.store_microphone("ALSA|Headset that was unplugged|1", "Headset that was unplugged (ALSA)")
        corrections, devices = self.login_and_stop()
        self.assertEqual(corrections, [("audio/input_device_id", ""), ("audio/input_device_name", "")])
        self.assertEqual(self.stored_microphone(), ("", ""))
        self.assertTrue(devices, "the test session has microphones")
        self.assertTrue(all(set(device) == {"id", "name"} and device["id"] and device["name"] for device in devices))

        present = devices[0]
        self.store_microphone(present["id"], "an old name")
        corrections, _ = self.login_and_stop()
        self.assertEqual(corrections, [("audio/input_device_name", present["name"])])
        self.assertEqual(self.stored_microphone(), (present["id"], present["name"]))

        corrections, _ = self.login_and_stop()
        self.assertEqual(corrections, [], "a choice that matches is left alone")


class LostVoiceServer(PrivateVoiceRun):
    def test_a_stopped_voice_server_is_reported_once(self):
        window = self.open_main_window()
        self.join_with_alt_v(window)
        lost = {"type": "voice_presence", "state": "connection_lost", "scope": "table", "context_id": TABLE}
        self.livekit.stop_once(lambda: lost in self.sent("voice_presence"))
        wait_until(lambda: lost in self.sent("voice_presence"), "voice_presence connection_lost",
                   timeout=VOICE_WAIT)
        join = self.button(window, "Join voice chat")
        wait_until(lambda: showing(join), "the Join button to come back", timeout=VOICE_WAIT)
        self.marker("lost")
        states = [p["state"] for p in self.sent("voice_presence")]
        self.assertEqual(states, ["connected", "connection_lost"])
        self.assertEqual(self.sent("voice_leave"), [])


if __name__ == "__main__":
    main()
