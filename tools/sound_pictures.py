#!/usr/bin/env python3
"""Draws a 16-bit mono WAV file as a picture to judge it by eye: a
spectrogram (0 to 8 kHz upwards, 1024-point windows, colour from -100 dB
(black) to 0 dB full scale (white), with 1 kHz grid lines) over a level plot
(RMS in green and peak in red per column, -60 to 0 dBFS, a line every 10 dB).
A loop is drawn twice in a row, so that a click at the seam shows.

Usage: tools/sound_pictures.py OUT_FOLDER FILE.wav [--loop] ...
"""
import cmath
import math
import os
import struct
import sys
import wave
import zlib

WIDTH = 800
SPECTRUM_HEIGHT = 256
LEVEL_HEIGHT = 120
TOP_HZ = 8000.0
FFT_SIZE = 1024


def read_wav(path):
    with wave.open(path, "rb") as f:
        assert f.getsampwidth() == 2 and f.getnchannels() == 1, path
        rate = f.getframerate()
        raw = f.readframes(f.getnframes())
    return rate, [v / 32768.0 for v in struct.unpack("<%dh" % (len(raw) // 2), raw)]


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    twiddle = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + twiddle[k] for k in range(n // 2)] + [even[k] - twiddle[k] for k in range(n // 2)]


def heat(level):
    """-100..0 dB to black, blue, red, yellow, white."""
    t = min(1.0, max(0.0, (level + 100) / 100))
    stops = [(0, 0, 0), (40, 0, 120), (200, 30, 40), (255, 200, 0), (255, 255, 255)]
    pos = t * (len(stops) - 1)
    i = min(int(pos), len(stops) - 2)
    f = pos - i
    return tuple(int(a + (b - a) * f) for a, b in zip(stops[i], stops[i + 1]))


def png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def picture(path, x, rate):
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / FFT_SIZE) for i in range(FFT_SIZE)]
    padded = [0.0] * (FFT_SIZE // 2) + x + [0.0] * (FFT_SIZE // 2)
    top_bin = int(TOP_HZ * FFT_SIZE / rate)
    columns = []
    levels = []
    for c in range(WIDTH):
        centre = int(c * len(x) / WIDTH)
        frame = [padded[centre + i] * window[i] for i in range(FFT_SIZE)]
        spectrum = fft(frame)
        columns.append([20 * math.log10(abs(spectrum[k]) / (FFT_SIZE / 4) + 1e-9) for k in range(top_bin)])
        span = x[int(c * len(x) / WIDTH):max(int((c + 1) * len(x) / WIDTH), int(c * len(x) / WIDTH) + 1)]
        rms = math.sqrt(sum(v * v for v in span) / len(span))
        peak = max(abs(v) for v in span)
        levels.append((20 * math.log10(rms + 1e-9), 20 * math.log10(peak + 1e-9)))
    pixels = []
    for r in range(SPECTRUM_HEIGHT):
        hz = (SPECTRUM_HEIGHT - 1 - r) * TOP_HZ / SPECTRUM_HEIGHT
        k = min(top_bin - 1, int(hz * FFT_SIZE / rate))
        grid = int(hz) % 1000 < TOP_HZ / SPECTRUM_HEIGHT
        pixels.append([(90, 90, 90) if grid and c % 4 == 0 else heat(columns[c][k]) for c in range(WIDTH)])
    for r in range(LEVEL_HEIGHT):
        level = -60.0 * r / (LEVEL_HEIGHT - 1)
        row = []
        for c in range(WIDTH):
            rms, peak = levels[c]
            if abs(peak - level) < 0.6:
                row.append((255, 60, 60))
            elif rms >= level:
                row.append((40, 160, 60))
            elif r % (LEVEL_HEIGHT // 6) == 0:
                row.append((70, 70, 70))
            else:
                row.append((15, 15, 15))
        pixels.append(row)
    png(path, WIDTH, SPECTRUM_HEIGHT + LEVEL_HEIGHT, pixels)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    folder = sys.argv[1]
    loop = "--loop" in sys.argv
    for path in [a for a in sys.argv[2:] if a != "--loop"]:
        rate, x = read_wav(path)
        if loop:
            x = x + x
        name = os.path.splitext(os.path.basename(path))[0] + ".png"
        picture(os.path.join(folder, name), x, rate)
        rms = math.sqrt(sum(v * v for v in x) / len(x))
        print("%s: %.3f s, peak %.1f dBFS, RMS %.1f dBFS" % (
            os.path.basename(path), len(x) / rate, 20 * math.log10(max(abs(v) for v in x)),
            20 * math.log10(rms)))


if __name__ == "__main__":
    main()
