"""What the update tests share: a local HTTPS server whose certificate authority is made
for the test and trusted by the client for that run only (OpenSSL's SSL_CERT_FILE), a
program folder of the client's own (its executable linked, its locales and sounds
copied, and an updater), and a scripted server that offers an update at login."""

import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

from harness import BINARY_DIR, SOURCE_DIR, ClientRun, Game, wait_until
from message_boxes import MessageBoxes

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "updates"))
import https_server  # noqa: E402

PIECE_PAUSE_S = 0.3


def make_certificates(folder):
    """A CA, a server certificate it signs for 127.0.0.1, and a self-signed one it does not know."""
    def openssl(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Corvanta test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as out:
        out.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "stranger.key", "-out", "stranger.pem",
            "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
    return {name: os.path.join(folder, name) for name in
            ("ca.pem", "server.pem", "server.key", "stranger.pem", "stranger.key")}


class PackageHandler(https_server.Handler):
    """The download tests' server (/status/<code>, /stall/<n>, ...) with these paths too:
    /paced/<pieces>/<bytes> (a length, pieces with pauses), /paced-unsized/<pieces>/<bytes>
    (no length), /file/<name> (a file the test named in `files`)."""

    files = {}

    def body_in_pieces(self, pieces, size, sized):
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if sized:
            self.send_header("Content-Length", str(pieces * size))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for _ in range(pieces):
            self.wfile.write(b"z" * size)
            self.wfile.flush()
            time.sleep(PIECE_PAUSE_S)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "paced":
                self.body_in_pieces(int(parts[1]), int(parts[2]), sized=True)
            elif parts[0] == "paced-unsized":
                self.protocol_version = "HTTP/1.0"
                self.body_in_pieces(int(parts[1]), int(parts[2]), sized=False)
            elif parts[0] == "file":
                with open(self.files[parts[1]], "rb") as source:
                    self.send_body(source.read())
            else:
                super().do_GET()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


def serve_https(cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PackageHandler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class OfferingGame(Game):
    """Answers every login with the offer the test sets (update_info, sounds_info)."""

    def __init__(self):
        self.offer = {}

    async def on_authorize(self, connection, packet):
        connection.authorized = True
        connection.username = packet.get("username") or "Guest"
        answer = {"type": "authorize_success", "username": connection.username, "version": "demo-1", "locale": "en"}
        answer.update(self.offer(packet) if callable(self.offer) else self.offer)
        await connection.send(answer)


# Records its command line where the test can read it, then ends: the updater's place in
# the tests that look at the hand-over. The whole chain runs the real one.
RECORDING_UPDATER = """#!/bin/sh
printf '%s\\n' "$@" > "$CORVANTA_TEST_UPDATER_RECORD"
"""


class UpdateRun(MessageBoxes, ClientRun):
    """A client run from a program folder of its own, logged in automatically."""

    real_updater = False

    def game_for_test(self):
        self.offering = OfferingGame()
        return self.offering

    def setUp(self):
        super().setUp()
        self.certificates = make_certificates(self.folder)
        self.https = serve_https(self.certificates["server.pem"], self.certificates["server.key"])
        self.stranger = serve_https(self.certificates["stranger.pem"], self.certificates["stranger.key"])
        self.temp = os.path.join(self.folder, "temp")
        os.makedirs(self.temp)
        self.program = os.path.join(self.folder, "program")
        os.makedirs(self.program)
        os.link(os.path.join(BINARY_DIR, "Corvanta"), os.path.join(self.program, "Corvanta"))
        for data in ("locales", "sounds"):
            shutil.copytree(os.path.join(BINARY_DIR, data), os.path.join(self.program, data),
                            ignore=shutil.ignore_patterns("CMakeFiles", "*.cmake"))
        updater = os.path.join(self.program, "updater")
        if self.real_updater:
            os.link(os.path.join(BINARY_DIR, "updater"), updater)
        else:
            with open(updater, "w") as out:
                out.write(RECORDING_UPDATER)
            os.chmod(updater, 0o755)
        self.updater_record = os.path.join(self.folder, "updater-args.txt")
        self.save_account("a1", "robin", "pw", auto_login=True)

    def tearDown(self):
        for server in (self.https, self.stranger):
            server.shutdown()
            server.server_close()
        super().tearDown()

    def url(self, path, server=None):
        return "https://127.0.0.1:%d/%s" % ((server or self.https).server_address[1], path)

    def start_client(self, extra_env=None):
        env = self.client_environment()
        env.update({"SSL_CERT_FILE": self.certificates["ca.pem"], "TMPDIR": self.temp,
                    "CORVANTA_TEST_UPDATER_RECORD": self.updater_record})
        env.update(extra_env or {})
        self.client_log = open(os.path.join(self.folder, "client.log"), "w")
        self.process = subprocess.Popen([os.path.join(self.program, "Corvanta")], env=env,
                                        stdout=self.client_log, stderr=subprocess.STDOUT)
        return self.process

    # --- what the player meets ----------------------------------------------------
    def ended(self, timeout=20):
        return wait_until(lambda: self.process.poll() is not None, "the client to end", timeout) and \
            self.process.returncode

    def updater_arguments(self):
        wait_until(lambda: os.path.exists(self.updater_record) and os.path.getsize(self.updater_record) > 0,
                   "the updater to be started")
        with open(self.updater_record) as source:
            return source.read().splitlines()

    def temporary_files(self):
        return sorted(os.listdir(self.temp))


def client_offer(url, version="9.9.9", target="linux"):
    return {"update_info": {"version": version, "url": url, "target": target}}
