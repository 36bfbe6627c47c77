#!/usr/bin/env python3
"""Draws the program's two animated theme cursors and writes them as .ani files.

    HELLYEAH.ani  dark theme:  a light pointer with a spinning spoked tyre (8 frames, 100 ms each)
    METAL.ani     light theme: a brushed-steel pointer with a pulsing amber light
                               (5 frames played 0-1-2-3-4-3-2-1 with their own rates)

Run it from anywhere (`python3 tools/make_cursors.py`); it writes into resources/cursors/ next to
this folder. Standard library only. The output is deterministic, so re-running it on an unchanged
script gives byte-identical files.

File layout written here (all numbers little-endian):
    RIFF <size> "ACON"
      LIST <size> "INFO"  INAM <name>  IART <artist>
      anih (36 bytes: cbSize, nFrames, nSteps, iWidth, iHeight, iBitCount, nPlanes,
            iDispRate in 1/60 s, flags: 1 = frames are .ico/.cur data, 2 = a "seq " chunk follows)
      rate (optional: one display rate per step, 1/60 s)
      seq  (optional: one frame index per step)
      LIST <size> "fram"  icon <.cur file> ...
Each .cur holds one 32x32 image as a 32-bit BGRA DIB (bottom-up) followed by its 1-bit AND mask.
"""

import math
import os
import struct

SIZE = 32
SUPERSAMPLE = 4  # 4x4 samples per pixel for smooth edges

# The pointer. Its tip lies one pixel in from the corner so that the outline shows on both edges;
# that pixel is the hot spot.
HOT_SPOT = (1, 1)
ARROW = [(1.0, 1.0), (1.0, 22.5), (6.2, 17.6), (10.0, 26.2), (13.2, 24.8), (9.6, 16.4), (16.4, 16.4)]


def point_in_polygon(x, y, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y):
            cross = (xj - xi) * (y - yi) / (yj - yi) + xi
            if x < cross:
                inside = not inside
        j = i
    return inside


def distance_to_polygon(x, y, poly):
    best = float("inf")
    for i in range(len(poly)):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % len(poly)]
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
        t = max(0.0, min(1.0, t))
        px, py = ax + t * dx, ay + t * dy
        best = min(best, math.hypot(x - px, y - py))
    return best


def over(dst, src):
    """Composites premultiplied src over premultiplied dst (both r, g, b, a in 0..1)."""
    k = 1.0 - src[3]
    return (src[0] + dst[0] * k, src[1] + dst[1] * k, src[2] + dst[2] * k, src[3] + dst[3] * k)


def solid(rgb, alpha=1.0):
    return (rgb[0] / 255.0 * alpha, rgb[1] / 255.0 * alpha, rgb[2] / 255.0 * alpha, alpha)


def arrow_sample(x, y, fill, outline):
    """The pointer at one sample point: outline band around the edge, fill inside."""
    d = distance_to_polygon(x, y, ARROW)
    if d <= 0.8:
        return outline(x, y)
    if point_in_polygon(x, y, ARROW):
        return fill(x, y)
    return None


def angle_diff(a, b):
    d = (a - b) % (2 * math.pi)
    return min(d, 2 * math.pi - d)


def tyre_sample(x, y, frame, frames):
    """A small racing tyre with three spokes; it turns a third of a revolution per cycle."""
    cx, cy = 23.5, 23.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > 8.0:
        return None
    spin = frame * (2 * math.pi / 3) / frames
    a = math.atan2(dy, dx) - spin
    if r > 7.3:
        return solid((150, 150, 150))  # light edge so the tyre reads on a dark window
    if r > 5.2:
        # Rubber with tread blocks that move with the wheel.
        tread = min(angle_diff(a, k * math.pi / 3) for k in range(6))
        return solid((90, 90, 90) if (tread < 0.18 and r > 6.2) else (34, 34, 34))
    if r > 4.0:
        return solid((205, 205, 210))  # rim
    if r < 1.6:
        return solid((215, 30, 30))  # hub nut
    for k in range(3):
        spoke = a - k * 2 * math.pi / 3
        # Distance from the spoke's centre line.
        if abs(r * math.sin(spoke)) < 0.75 and math.cos(spoke) > 0:
            return solid((205, 205, 210))
    return solid((20, 20, 20), 0.85)


def pulse_sample(x, y, level):
    """An amber signal light; level 0 is dim and small, 1 is bright with a wide glow."""
    cx, cy = 24.5, 24.5
    r = math.hypot(x - cx, y - cy)
    glow_radius = 3.5 + 3.5 * level
    if r < 2.4:
        dim, bright = (150, 80, 0), (255, 236, 150)
        c = tuple(int(dim[i] + (bright[i] - dim[i]) * level) for i in range(3))
        return solid(c)
    if r < 3.2:
        return solid((70, 72, 78))  # steel bezel
    if r < glow_radius:
        alpha = (1.0 - (r - 3.2) / (glow_radius - 3.2)) * (0.25 + 0.6 * level)
        return solid((255, 170, 0), alpha)
    return None


def render(layers):
    """Renders a list of sample functions (bottom first) into 32x32 straight-alpha RGBA rows."""
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    y = py + (sy + 0.5) / n
                    c = (0.0, 0.0, 0.0, 0.0)
                    for layer in layers:
                        s = layer(x, y)
                        if s is not None:
                            c = over(c, s)
                    for i in range(4):
                        acc[i] += c[i]
            acc = [v / (n * n) for v in acc]
            a = acc[3]
            if a < 1.0 / 255.0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(min(1.0, acc[i] / a) * 255)) for i in range(3))
                           + (int(round(a * 255)),))
        rows.append(row)
    return rows


def cur_file(rows, hot_x, hot_y):
    """One image as a .cur file: directory, one entry, BITMAPINFOHEADER, BGRA pixels, AND mask."""
    w = h = SIZE
    mask_stride = ((w + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):  # DIB rows run bottom-up
        bits = bytearray(mask_stride)
        for x in range(w):
            r, g, b, a = rows[y][x]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, hot_x, hot_y, len(image), 6 + 16)
    return directory + entry + image


def chunk(tag, data):
    out = tag + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        out += b"\0"
    return out


def ani_file(name, images, rates=None, sequence=None, default_rate=6):
    steps = len(sequence) if sequence else len(images)
    flags = 1 | (2 if sequence else 0)
    info = b"INFO" + chunk(b"INAM", name.encode("ascii") + b"\0") + chunk(b"IART", b"XQZ Configuration\0")
    body = b"ACON" + chunk(b"LIST", info)
    body += chunk(b"anih", struct.pack("<9I", 36, len(images), steps, 0, 0, 0, 0, default_rate, flags))
    if rates:
        assert len(rates) == steps
        body += chunk(b"rate", struct.pack("<%dI" % steps, *rates))
    if sequence:
        body += chunk(b"seq ", struct.pack("<%dI" % steps, *sequence))
    frames = b"fram" + b"".join(chunk(b"icon", cur_file(rows, *HOT_SPOT)) for rows in images)
    body += chunk(b"LIST", frames)
    return chunk(b"RIFF", body)


def light_fill(_x, _y):
    return solid((250, 250, 250))


def dark_outline(_x, _y):
    return solid((10, 10, 10))


def steel_fill(x, y):
    # Brushed steel: light along the top edge, darker towards the tail, with faint streaks.
    t = min(1.0, (x + y) / 30.0)
    streak = 10 if int((x - y) * 1.5) % 3 == 0 else 0
    v = int(215 - 120 * t + streak)
    return solid((v, v, min(255, v + 8)))


def hellyeah():
    frames = 8
    images = []
    for f in range(frames):
        images.append(render([
            lambda x, y: arrow_sample(x, y, light_fill, dark_outline),
            lambda x, y, f=f: tyre_sample(x, y, f, frames),
        ]))
    return ani_file("HELLYEAH", images)


def metal():
    levels = [0.0, 0.25, 0.5, 0.75, 1.0]
    images = []
    for level in levels:
        images.append(render([
            lambda x, y: arrow_sample(x, y, steel_fill, dark_outline),
            lambda x, y, level=level: pulse_sample(x, y, level),
        ]))
    # Rise to full brightness, fall back; rest a little at the dim and the bright end.
    sequence = [0, 1, 2, 3, 4, 3, 2, 1]
    rates = [12, 5, 5, 5, 9, 5, 5, 5]
    return ani_file("METAL", images, rates=rates, sequence=sequence)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, os.pardir, "resources", "cursors")
    os.makedirs(out, exist_ok=True)
    for name, data in (("HELLYEAH", hellyeah()), ("METAL", metal())):
        path = os.path.join(out, name + ".ani")
        with open(path, "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (os.path.normpath(path), len(data)))


if __name__ == "__main__":
    main()
