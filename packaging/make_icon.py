#!/usr/bin/env python3
"""Draws the client's icon: a speaker's sound waves on a dark round tile.

make_icon.py SIZE OUTPUT.png writes a SIZE x SIZE RGBA PNG. The shapes are computed
per pixel (four samples each, for smooth edges), so the icon needs no drawing tools.
"""
import math
import struct
import sys
import zlib

TILE = (28, 74, 92)
WAVES = (250, 250, 245)


def coverage(x, y):
    """What covers the point (x, y) of the unit square: 'wave', 'tile' or None."""
    cx, cy = x - 0.5, y - 0.5
    radius = math.hypot(cx, cy)
    if radius > 0.47:
        return None
    # The source of the waves sits left of the middle; arcs open to the right.
    sx, sy = x - 0.30, y - 0.5
    distance = math.hypot(sx, sy)
    angle = abs(math.atan2(sy, sx))
    if distance < 0.07:
        return "wave"
    if angle < math.radians(50):
        for ring in (0.17, 0.27, 0.37):
            if abs(distance - ring) < 0.028:
                return "wave"
    return "tile"


def pixel(size, px, py):
    samples = [(0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)]
    red = green = blue = alpha = 0.0
    for dx, dy in samples:
        hit = coverage((px + dx) / size, (py + dy) / size)
        if hit is None:
            continue
        colour = WAVES if hit == "wave" else TILE
        red, green, blue, alpha = red + colour[0], green + colour[1], blue + colour[2], alpha + 1
    if alpha == 0:
        return b"\0\0\0\0"
    return bytes((round(red / alpha), round(green / alpha), round(blue / alpha), round(255 * alpha / 4)))


def png(size):
    rows = b"".join(b"\0" + b"".join(pixel(size, x, y) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    size, output = int(sys.argv[1]), sys.argv[2]
    with open(output, "wb") as out:
        out.write(png(size))


if __name__ == "__main__":
    main()
