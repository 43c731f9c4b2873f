#!/usr/bin/env python3
"""Generates the radio's sound files, 16-bit PCM mono at 48000 Hz:

  HQ-noise-48kHz.wav   frequency-hopping noise (UHF "quick"), a 2 s loop
  mic_block-48kHz.wav  the blocking tone of colliding carriers, a 1 s loop
  mic_in.wav           squelch opening: a click and a short rush of noise
  mic_out.wav          squelch tail: the rush of noise when a carrier drops
  opencircuit.wav      open-microphone hiss, a 2 s loop
  link_lost.wav        the connection to the server was lost: two falling tones
  transmit_limit.wav   a transmission held too long was cut: three short beeps

Loops are seamless: their noise is filtered circularly and their tones hold
whole periods. Fixed seeds make the output the same on every run.

Usage: tools/make_sounds.py assets/
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 48000


def db(level_db):
    return 10 ** (level_db / 20)


# RBJ Audio EQ Cookbook sections as (b0, b1, b2, a1, a2), normalised by a0.
def band_pass(hz, q):
    w0 = 2 * math.pi * hz / RATE
    alpha = math.sin(w0) / (2 * q)
    a0 = 1 + alpha
    return (alpha / a0, 0.0, -alpha / a0, -2 * math.cos(w0) / a0, (1 - alpha) / a0)


def high_pass(hz, q=0.7071):
    w0 = 2 * math.pi * hz / RATE
    alpha = math.sin(w0) / (2 * q)
    c = math.cos(w0)
    a0 = 1 + alpha
    return ((1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0)


def low_pass(hz, q=0.7071):
    w0 = 2 * math.pi * hz / RATE
    alpha = math.sin(w0) / (2 * q)
    c = math.cos(w0)
    a0 = 1 + alpha
    return ((1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0)


def run(sections, x):
    """Runs x through the sections in cascade (direct form I)."""
    for b0, b1, b2, a1, a2 in sections:
        y = [0.0] * len(x)
        x1 = x2 = y1 = y2 = 0.0
        for n, v in enumerate(x):
            out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, v, y1, out
            y[n] = out
        x = y
    return x


def run_circular(sections, x):
    """Filters a loop: runs it twice and keeps the second pass, whose start
    continues from the loop's own end."""
    return run(sections, x + x)[len(x):]


def white(count, rng):
    return [rng.uniform(-1.0, 1.0) for _ in range(count)]


def normalise_peak(x, peak):
    top = max(abs(v) for v in x) or 1.0
    return [v * peak / top for v in x]


def normalise_rms(x, rms):
    now = math.sqrt(sum(v * v for v in x) / len(x)) or 1.0
    return [v * rms / now for v in x]


def hop_noise():
    """A Have Quick style receiver hopping 80 times a second: each hop is a
    short chirp of the synthesiser settling (a decaying tone at a random
    pitch) over a tick of band-limited noise, above a faint hiss."""
    rng = random.Random(7)
    count = 2 * RATE
    hop = RATE // 80  # 600 samples: 160 hops in the 2 s loop
    tick = run([band_pass(2500, 0.9)], white(count, rng))
    x = [0.0] * count
    for start in range(0, count, hop):
        pitch = rng.uniform(1400, 3200)
        gain = db(rng.uniform(-4, 0))
        for i in range(int(0.006 * RATE)):
            t = i / RATE
            envelope = gain * math.exp(-t / 0.0012)
            x[start + i] += envelope * (0.6 * math.sin(2 * math.pi * pitch * t) + 1.5 * tick[start + i])
    hiss = normalise_rms(run_circular([band_pass(2000, 0.5)], white(count, rng)), 0.03)
    x = [a + b for a, b in zip(x, hiss)]
    return normalise_peak(x, db(-16))


def blocking_tone():
    """Two carriers on one frequency: a harsh heterodyne squeal warbling
    between 1500 and 1900 Hz six times a second, beating at 30 Hz, with
    noise under it. Whole periods in 1 s, so the loop is seamless. Peaks at
    -7 dBFS: after the chain (level 0.5) it sits near the level of voice."""
    rng = random.Random(11)
    count = RATE
    noise = run_circular([band_pass(1700, 0.8)], white(count, rng))
    noise = normalise_rms(noise, 0.15)
    x = []
    phase = 0.0
    for n in range(count):
        t = n / RATE
        hz = 1700 + 200 * math.sin(2 * math.pi * 6 * t)
        phase += 2 * math.pi * hz / RATE
        beat = 0.75 + 0.25 * math.cos(2 * math.pi * 30 * t)
        squeal = math.sin(phase) + 0.35 * math.sin(2 * phase + 0.5)
        x.append(math.tanh(1.8 * beat * squeal) + noise[n])
    return normalise_peak(x, db(-7))


def squelch_burst(duration, attack, hold, release, rng):
    """Receiver noise shaped like a squelch gate: band-limited hiss that
    rises in `attack`, holds (sagging slightly) and closes in `release`."""
    count = int(duration * RATE)
    noise = run([high_pass(450), high_pass(450), low_pass(3500), low_pass(3500)], white(count, rng))
    x = []
    for n in range(count):
        t = n / RATE
        if t < attack:
            env = t / attack
        elif t < attack + hold:
            env = 1.0 - 0.3 * (t - attack) / hold
        else:
            env = max(0.0, 0.7 * (1 - (t - attack - hold) / release)) ** 2 / 0.7
        x.append(env * noise[n])
    return x


def click(count, hz, decay):
    return [math.exp(-(n / RATE) / decay) * math.sin(2 * math.pi * hz * n / RATE) for n in range(count)]


def mic_in():
    """Squelch opening, 60 ms: a sharp click, then a short rush of noise."""
    rng = random.Random(13)
    burst = squelch_burst(0.060, 0.002, 0.010, 0.045, rng)
    burst = normalise_peak(burst, 0.4)
    tick = click(len(burst), 2400, 0.0012)
    return normalise_peak([a + b for a, b in zip(burst, tick)], db(-6))


def mic_out():
    """Squelch tail, 200 ms: noise rushes in as the carrier drops and is cut
    off by the squelch with a soft click."""
    rng = random.Random(17)
    burst = squelch_burst(0.200, 0.004, 0.140, 0.050, rng)
    tail = [0.0] * len(burst)
    end = int(0.190 * RATE)
    for i, v in enumerate(click(len(burst) - end, 900, 0.002)):
        tail[end + i] = 0.35 * v
    return normalise_peak([a + b for a, b in zip(burst, tail)], db(-8))


def open_circuit():
    """The hiss of an open microphone circuit: band-limited noise with a
    faint slow flutter, a 2 s loop at about -30 dBFS RMS."""
    rng = random.Random(19)
    count = 2 * RATE
    noise = run_circular([high_pass(300), low_pass(3000), low_pass(3000)], white(count, rng))
    flutter = [1 + 0.15 * math.sin(2 * math.pi * 3 * n / RATE) for n in range(count)]
    return normalise_rms([a * b for a, b in zip(noise, flutter)], db(-30))


def link_lost():
    """Two falling tones, 880 Hz then 587 Hz, 0.5 s in all: nothing on the
    radio sounds like it, so a pilot in a headset knows the net is gone."""
    x = []
    for hz, length in ((880, 0.18), (587, 0.30)):
        count = int(length * RATE)
        ramp = int(0.010 * RATE)
        for n in range(count):
            env = min(1.0, n / ramp, (count - 1 - n) / ramp)
            x.append(env * (math.sin(2 * math.pi * hz * n / RATE) + 0.2 * math.sin(4 * math.pi * hz * n / RATE)))
        x.extend([0.0] * int(0.02 * RATE))
    return normalise_peak(x, db(-10))


def transmit_limit():
    """Three short even beeps at 1320 Hz, 0.4 s in all: unlike the falling
    tones of a lost net and unlike the squelch noise, so a pilot whose key
    stuck knows the radio stopped sending."""
    x = []
    count = int(0.08 * RATE)
    ramp = int(0.005 * RATE)
    for _ in range(3):
        for n in range(count):
            env = min(1.0, n / ramp, (count - 1 - n) / ramp)
            x.append(env * math.sin(2 * math.pi * 1320 * n / RATE))
        x.extend([0.0] * int(0.06 * RATE))
    return normalise_peak(x, db(-10))


def fade_ends(x, samples=12):
    """Starts and ends a one-shot sound at silence, without a click."""
    for i in range(samples):
        g = i / samples
        x[i] *= g
        x[-1 - i] *= g
    return x


def write_wav(path, x):
    values = [max(-32768, min(32767, int(round(v * 32767)))) for v in x]
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(values), *values))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    write_wav(os.path.join(folder, "HQ-noise-48kHz.wav"), hop_noise())
    write_wav(os.path.join(folder, "mic_block-48kHz.wav"), blocking_tone())
    write_wav(os.path.join(folder, "mic_in.wav"), fade_ends(mic_in()))
    write_wav(os.path.join(folder, "mic_out.wav"), fade_ends(mic_out()))
    write_wav(os.path.join(folder, "opencircuit.wav"), open_circuit())
    write_wav(os.path.join(folder, "link_lost.wav"), fade_ends(link_lost()))
    write_wav(os.path.join(folder, "transmit_limit.wav"), fade_ends(transmit_limit()))


if __name__ == "__main__":
    main()
