#!/usr/bin/env python3
"""Measures a link the way a voice packet sees it: UDP datagrams of voice size, one every
20 ms, echoed back by the other end. Prints the round trip's median, p95 and maximum
and the share lost.

  link_probe.py serve ADDRESS PORT SECONDS      (the echo, on the far side)
  link_probe.py probe ADDRESS PORT COUNT        (prints one line of figures)
"""
import socket
import statistics
import sys
import time


def serve(address: str, port: int, seconds: float) -> None:
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, port))
    sock.settimeout(seconds)
    try:
        while True:
            data, peer = sock.recvfrom(2048)
            sock.sendto(data, peer)
    except (socket.timeout, OSError):
        pass


def take_echoes(sock, sent_at: dict, round_trips: list, until: float) -> None:
    """Takes the echoes that come back until `until` (or all were back)."""
    while sent_at and time.monotonic() < until:
        try:
            data = sock.recv(2048)
        except BlockingIOError:
            time.sleep(0.001)
            continue
        seen = int.from_bytes(data[:4], "big")
        if seen in sent_at:
            round_trips.append((time.monotonic() - sent_at.pop(seen)) * 1000.0)


def probe(address: str, port: int, count: int) -> None:
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setblocking(False)
    sent_at = {}
    round_trips = []
    for number in range(count):
        sent = time.monotonic()
        sent_at[number] = sent
        sock.sendto(number.to_bytes(4, "big") + bytes(120), (address, port))
        take_echoes(sock, sent_at, round_trips, sent + 0.02)
        time.sleep(max(0.0, sent + 0.02 - time.monotonic()))  # one every 20 ms
    take_echoes(sock, sent_at, round_trips, time.monotonic() + 1.0)
    if not round_trips:
        print(f"link: nothing came back of {count} datagrams")
        sys.exit(1)
    round_trips.sort()
    p95 = round_trips[min(len(round_trips) - 1, int(0.95 * len(round_trips)))]
    print(
        f"link: {count} datagrams every 20 ms, round trip median {statistics.median(round_trips):.1f} ms, "
        f"p95 {p95:.1f} ms, min {round_trips[0]:.1f} ms, max {round_trips[-1]:.1f} ms, "
        f"lost {100.0 * len(sent_at) / count:.1f} % (both ways)"
    )


if __name__ == "__main__":
    mode, address, port, amount = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if mode == "serve":
        serve(address, port, float(amount))
    else:
        probe(address, port, int(amount))
