#!/usr/bin/env python3
"""Draws the program's two pictures and writes them as XPM text beside this script.

ardentcast_about.xpm  200 x 147  product picture of the About dialog
ardentcast_ico.xpm     32 x  32  window icon

Run it again after changing the drawing; the output is deterministic.
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # supersampling per axis, for smooth edges
CODES = "".join(chr(c) for c in range(35, 127) if chr(c) not in '"\\')


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def inside_triangle(x, y, points):
    (x1, y1), (x2, y2), (x3, y3) = points
    d1 = (x - x2) * (y1 - y2) - (x1 - x2) * (y - y2)
    d2 = (x - x3) * (y2 - y3) - (x2 - x3) * (y - y3)
    d3 = (x - x1) * (y3 - y1) - (x3 - x1) * (y - y1)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def play_triangle(cx, cy, r):
    """An equilateral triangle pointing right, centred on its circumcircle."""
    return [(cx + r * math.cos(a), cy + r * math.sin(a))
            for a in (0.0, 2 * math.pi / 3, 4 * math.pi / 3)]


def about_colour(x, y, w, h):
    """Night-blue to teal gradient, a ring with a play symbol and a strip of frames."""
    top, bottom = (18, 32, 72), (20, 128, 140)
    colour = lerp(top, bottom, y / h)
    # soft light from the upper left
    glow = max(0.0, 1.0 - math.hypot(x - w * 0.25, y - h * 0.2) / (w * 0.7))
    colour = lerp(colour, (90, 170, 220), glow * 0.35)
    cx, cy, radius = w * 0.5, h * 0.43, h * 0.3
    distance = math.hypot(x - cx, y - cy)
    if radius - 5 <= distance <= radius:
        colour = (240, 244, 250)
    elif distance < radius - 5:
        colour = lerp(colour, (8, 16, 40), 0.35)
    if inside_triangle(x, y, play_triangle(cx + radius * 0.1, cy, radius * 0.55)):
        colour = (255, 176, 48)
    # film strip along the bottom edge
    strip_top, strip_bottom = h * 0.84, h * 0.96
    if strip_top <= y <= strip_bottom:
        colour = (12, 20, 36)
        frame = (x % 20)
        if 3 <= frame <= 16 and strip_top + 3 <= y <= strip_bottom - 3:
            shade = (x // 20) / (w / 20)
            colour = lerp((60, 110, 160), (120, 200, 190), shade)
    return colour


def icon_colour(x, y, w, h):
    """A rounded tile in the same colours with the play symbol; None outside the tile."""
    margin, corner = 1.0, 7.0
    nx = min(max(x, margin + corner), w - margin - corner)
    ny = min(max(y, margin + corner), h - margin - corner)
    if math.hypot(x - nx, y - ny) > corner:
        return None
    colour = lerp((18, 32, 72), (20, 128, 140), y / h)
    if inside_triangle(x, y, play_triangle(w * 0.54, h * 0.5, w * 0.3)):
        colour = (255, 176, 48)
    return colour


def render(width, height, paint):
    pixels = []
    for py in range(height):
        row = []
        for px in range(width):
            total, covered = [0.0, 0.0, 0.0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = paint(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES,
                              width, height)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered * 2 < SAMPLES * SAMPLES:
                row.append(None)
            else:
                # steps of 4 keep the palette small enough for two-character codes
                row.append(tuple(min(255, int(round(v / covered / 4)) * 4) for v in total))
        pixels.append(row)
    return pixels


def write_xpm(name, pixels):
    palette = sorted({p for row in pixels for p in row if p is not None})
    has_transparent = any(p is None for row in pixels for p in row)
    codes = {}
    entries = ([None] if has_transparent else []) + palette
    for index, colour in enumerate(entries):
        codes[colour] = CODES[index // len(CODES)] + CODES[index % len(CODES)]
    height, width = len(pixels), len(pixels[0])
    variable = name.replace(".", "_")[: -len("_xpm")] + "_xpm"
    lines = ["/* XPM */", "static const char* const %s[] = {" % variable,
             '"%d %d %d 2",' % (width, height, len(entries))]
    for colour in entries:
        value = "None" if colour is None else "#%02X%02X%02X" % colour
        lines.append('"%s c %s",' % (codes[colour], value))
    for i, row in enumerate(pixels):
        text = "".join(codes[p] for p in row)
        lines.append('"%s"%s' % (text, "," if i + 1 < height else ""))
    lines.append("};")
    with open(os.path.join(HERE, name), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    write_xpm("ardentcast_about.xpm", render(200, 147, about_colour))
    write_xpm("ardentcast_ico.xpm", render(32, 32, icon_colour))
