#!/usr/bin/env python3
"""Draws the window icon, a headset with a boom microphone on a round badge,
and writes it as a Windows icon (32-bit BMP entries at 16, 32 and 48 px), or
as one PNG picture for the desktop's icon theme.

Usage: tools/make_icon.py assets/Zelm-Client.ico
       tools/make_icon.py --png SIZE assets/icons/SIZExSIZE/zelm-client.png
"""
import math
import struct
import sys
import zlib

BADGE = (61, 100, 109)      # the window colour
RIM = (255, 255, 225)       # the label colour
HEADSET = (255, 250, 205)   # the entry colour
MIC = (230, 80, 60)


def coverage(size, inside):
    """Anti-aliased coverage of a shape, 4x4 samples per pixel, in unit coordinates."""
    def cover(px, py):
        hits = 0
        for sy in range(4):
            for sx in range(4):
                x = (px + (sx + 0.5) / 4) / size
                y = (py + (sy + 0.5) / 4) / size
                hits += inside(x, y)
        return hits / 16
    return cover


def ring(cx, cy, r_in, r_out, upper_only=False):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        return r_in <= d <= r_out and (not upper_only or y <= cy)
    return inside


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def segment(ax, ay, bx, by, half_width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width
    return inside


LAYERS = [  # painted in order, later layers on top
    (disc(0.5, 0.5, 0.49), RIM),
    (disc(0.5, 0.5, 0.44), BADGE),
    (ring(0.5, 0.56, 0.24, 0.30, upper_only=True), HEADSET),     # head band
    (box(0.15, 0.50, 0.30, 0.74), HEADSET),                      # left ear cup
    (box(0.70, 0.50, 0.85, 0.74), HEADSET),                      # right ear cup
    (segment(0.24, 0.72, 0.42, 0.84, 0.035), HEADSET),           # microphone boom
    (disc(0.46, 0.84, 0.06), MIC),                               # microphone
]


def render(size):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for shape, colour in LAYERS:
                c = coverage(size, shape)(px, py)
                if c:
                    r = r * (1 - c) + colour[0] * c
                    g = g * (1 - c) + colour[1] * c
                    b = b * (1 - c) + colour[2] * c
                    a = a * (1 - c) + 255 * c
            row.append((round(r), round(g), round(b), round(a)))
        pixels.append(row)
    return pixels


def bmp_entry(size):
    pixels = render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)  # alpha decides; the mask shows everything
    return header + xor + and_mask


def png(size):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes(v for pixel in row for v in pixel) for row in render(size))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) +
            chunk(b'IEND', b''))


def main(path):
    sizes = [16, 32, 48]
    entries = [bmp_entry(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, entries):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(entries)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    if sys.argv[1] == '--png':
        with open(sys.argv[3], 'wb') as f:
            f.write(png(int(sys.argv[2])))
    else:
        main(sys.argv[1])
