#!/usr/bin/env python3
"""Draws the desktop icon from the window icon's drawing and writes it beside this script.

icons/ardentcast-48.png, -128.png, -256.png  hicolor application icons (RGBA)
icons/ardentcast.svg                         the same tile as a scalable picture

Run it again after changing the drawing in make_pictures.py; the output is deterministic.
"""
import os
import sys
import struct
import zlib

sys.dont_write_bytecode = True  # nothing but the pictures is written into the tree
from make_pictures import icon_colour, play_triangle  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "icons")
SAMPLES = 4
DESIGN = 32  # the window icon's size, in which the drawing is expressed


def render_rgba(size):
    """Coverage becomes alpha, so the tile's rounded edge is smooth at every size."""
    scale = DESIGN / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total, covered = [0.0, 0.0, 0.0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    c = icon_colour(x, y, DESIGN, DESIGN)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes(int(round(v / covered)) for v in total)
                row.append(int(round(255 * covered / (SAMPLES * SAMPLES))))
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def write_svg(path):
    margin, corner = 1.0, 7.0
    points = " ".join("%.3f,%.3f" % p for p in play_triangle(DESIGN * 0.54, DESIGN * 0.5,
                                                            DESIGN * 0.3))
    side = DESIGN - 2 * margin
    svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 {DESIGN} {DESIGN}">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="{DESIGN}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#122048"/>
      <stop offset="1" stop-color="#14808c"/>
    </linearGradient>
  </defs>
  <rect x="{margin}" y="{margin}" width="{side}" height="{side}" rx="{corner}" ry="{corner}" fill="url(#tile)"/>
  <polygon points="{points}" fill="#ffb030"/>
</svg>
"""
    with open(path, "w") as out:
        out.write(svg)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for size in (48, 128, 256):
        write_png(os.path.join(OUT, "ardentcast-%d.png" % size), size, render_rgba(size))
    write_svg(os.path.join(OUT, "ardentcast.svg"))
