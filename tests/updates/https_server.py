#!/usr/bin/env python3
"""A small HTTPS server on loopback for the update download tests.

Three listeners: one with a certificate for 127.0.0.1/localhost, one with a
certificate for another host name, and one of plain http (the target of /to-http).
The chosen ports go to --port-file as "good other plain".

Paths:
  /body/<n>           n bytes with content-length, written in pieces
  /unsized/<n>        n bytes, no content-length (the connection's end marks the end)
  /status/<code>      that status with a short body
  /stall/<n>          content-length 10 * n, sends n bytes, then nothing until the client goes
  /to-http            302 to /body/100 on the plain http listener
  /to-https/<n>       302 to /body/<n> on this listener
  /oversized          content-length far beyond any bound, a few bytes of body
  /drip/<rate>/<n>    content-length n, then <rate> bytes a second until the client goes
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

PIECE = 8192
PLAIN_PORT = 0


def pattern(n):
    return bytes((i * 7 + 3) % 256 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, data, sized=True):
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if sized:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for start in range(0, len(data), PIECE):
            self.wfile.write(data[start:start + PIECE])
            self.wfile.flush()

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "body":
                self.send_body(pattern(int(parts[1])))
            elif parts[0] == "unsized":
                self.protocol_version = "HTTP/1.0"
                self.send_body(pattern(int(parts[1])), sized=False)
            elif parts[0] == "status":
                body = b"no such package"
                self.send_response(int(parts[1]))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif parts[0] == "stall":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(10 * n))
                self.end_headers()
                self.wfile.write(pattern(n))
                self.wfile.flush()
                # Wait for the client to hang up (or the safety limit).
                self.connection.settimeout(60)
                try:
                    self.connection.recv(1)
                except Exception:
                    pass
                self.close_connection = True
            elif parts[0] == "to-http":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/body/100" % PLAIN_PORT)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts[0] == "to-https":
                self.send_response(302)
                self.send_header("Location", "/body/" + parts[1])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts[0] == "drip":
                rate, total = int(parts[1]), int(parts[2])
                self.send_response(200)
                self.send_header("Content-Length", str(total))
                self.end_headers()
                body = pattern(total)
                for start in range(0, total, rate):
                    self.wfile.write(body[start:start + rate])
                    self.wfile.flush()
                    time.sleep(1)
                self.close_connection = True
            elif parts[0] == "oversized":
                self.send_response(200)
                self.send_header("Content-Length", str(1 << 50))
                self.end_headers()
                self.wfile.write(b"PK")
                self.close_connection = True
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


def serve(cert=None, key=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--other-cert", required=True)
    parser.add_argument("--other-key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    global PLAIN_PORT
    plain = serve()
    PLAIN_PORT = plain.server_address[1]
    good = serve(args.cert, args.key)
    other = serve(args.other_cert, args.other_key)
    temp = args.port_file + ".tmp"
    with open(temp, "w") as out:
        out.write("%d %d %d\n" % (good.server_address[1], other.server_address[1], PLAIN_PORT))
    os.replace(temp, args.port_file)
    # Until the test closes our standard input (or ends).
    sys.stdin.read()


if __name__ == "__main__":
    main()
