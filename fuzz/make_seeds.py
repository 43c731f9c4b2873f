#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed-*.

Small, well-formed examples of what each parser reads, from which the fuzzer
mutates. Inputs the fuzzer found crashing are kept beside them as crash-*.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def wav(channels, rate, frames, extra_chunk=b"", tag=1, data_size=None):
    data = b"".join(struct.pack("<h", (i * 997) % 20000 - 10000) for i in range(frames * channels))
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra_chunk
    body += b"data" + struct.pack("<I", len(data) if data_size is None else data_size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wav_seeds(target):
    put(target, "mono-48k.wav", wav(1, 48000, 64))
    put(target, "stereo-44k.wav", wav(2, 44100, 32))
    put(target, "list-chunk-first.wav", wav(1, 48000, 16, extra_chunk=b"LIST\x05\x00\x00\x00abcde\x00"))
    put(target, "extensible.wav", wav(1, 8000, 16, tag=0xFFFE))
    put(target, "data-size-lies.wav", wav(1, 48000, 16, data_size=0xFFFFFFF0))


def varint(v):
    if v < 0x80:
        return bytes([v])
    if v < 0x4000:
        return bytes([0x80 | v >> 8, v & 0xFF])
    if v < 0x200000:
        return bytes([0xC0 | v >> 16, v >> 8 & 0xFF, v & 0xFF])
    if v < 0x10000000:
        return bytes([0xE0 | v >> 24, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF])
    return b"\xf0" + struct.pack(">I", v)


def voice(session, sequence, opus, terminator=False, target=0):
    length = len(opus) | (0x2000 if terminator else 0)
    return bytes([4 << 5 | target]) + varint(session) + varint(sequence) + varint(length) + opus


# Protocol buffers, just the wire types the messages use.
def pb_varint(v):
    out = b""
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field(number, value):
    if isinstance(value, int):
        return pb_varint(number << 3) + pb_varint(value)
    value = value.encode() if isinstance(value, str) else value
    return pb_varint(number << 3 | 2) + pb_varint(len(value)) + value


def frame(kind, payload):
    return struct.pack(">HI", kind, len(payload)) + payload


OPUS = b"\xf8" + bytes(range(1, 40))  # one 20 ms CELT frame


def protocol_seeds():
    login = (frame(0, field(1, 0x10400) + field(2, "server"))
             + frame(15, field(1, b"k" * 16))
             + frame(21, field(1, 1) + field(2, 2) + field(3, 1) + field(4, 1))
             + frame(7, field(1, 0) + field(3, "Root"))
             + frame(7, field(1, 1) + field(2, 0) + field(3, "251000") + field(5, "UHF"))
             + frame(9, field(1, 3) + field(3, "Viper-UHF") + field(5, 1))
             + frame(9, field(1, 4) + field(3, "Cobra-UHF") + field(5, 0))
             + frame(5, field(1, 3) + field(2, 72000) + field(3, "welcome")))
    session = (frame(9, field(1, 4) + field(5, 1))
               + frame(1, voice(4, 0, OPUS))
               + frame(1, voice(4, 2, OPUS, terminator=True))
               + frame(3, field(1, 12345))
               + frame(12, field(1, 0x40) + field(5, 1) + field(4, "no"))
               + frame(7, field(1, 2) + field(2, 0) + field(3, "243000"))
               + frame(6, field(1, 2))
               + frame(8, field(1, 4) + field(3, "bye")))
    put("protocol", "login", bytes([0]) + login)
    put("protocol", "login-in-pieces", bytes([7]) + login)
    put("protocol", "session", bytes([0]) + login + session)
    put("protocol", "reject", bytes([0]) + frame(0, field(1, 0x10400)) + frame(4, field(1, 4) + field(2, "wrong")))
    put("protocol", "removed", bytes([0]) + login + frame(8, field(1, 3) + field(3, "kicked")))


def voice_packet_seeds():
    put("voice_packet", "opus", voice(5, 10, OPUS))
    put("voice_packet", "terminator", voice(5, 12, b"", terminator=True))
    put("voice_packet", "whisper", voice(300, 70000, OPUS, target=1))
    put("voice_packet", "positional", voice(5, 10, OPUS) + struct.pack("<fff", 1, 2, 3))
    put("voice_packet", "long-varints", bytes([0x80]) + b"\xf4" + bytes(8) + b"\xf0\x00\x01\x00\x00\x05" + OPUS[:5])
    put("voice_packet", "celt", bytes([0]) + varint(5) + varint(1) + bytes([10]) + bytes(10))


def voice_datagram_seeds():
    # Records: command (bit 0 genuine, bits 1-5 how far back), length, bytes.
    def record(command, payload):
        return bytes([command, len(payload)]) + payload
    ping = bytes([0x20]) + varint(1234)
    put("voice_datagram", "in-order", b"".join(record(1, voice(5, k, OPUS)) for k in range(4)))
    put("voice_datagram", "late-and-replayed", record(1, ping) + record(1, ping) + record(1 | 2 << 1, ping)
        + record(1 | 2 << 1, ping))
    put("voice_datagram", "made-up", record(0, bytes(12)) + record(0, b"\x01\x02") + record(1, ping))


def text(size, value):
    return value.encode()[:size].ljust(size, b"\0")


def control_area_seeds():
    def area(server, word, callsign, radios, enabled=1, quit_=0, world=1, agc=1, intercom=1304, peers=()):
        out = bytes(4) + text(64, server) + text(64, word) + text(64, callsign)
        for frequency, volume, ptt, on in radios:
            out += struct.pack("<iiBB2x", frequency, volume, ptt, on)
        out += struct.pack("<BBBBii", enabled, quit_, world, agc, intercom, len(peers))
        for agl, rng, flags, name in peers:
            out += struct.pack("<ffI", agl, rng, flags) + text(24, name)
        return out.ljust(3700, b"\0")

    peers = [(1000.0, 0.0, 3, "VIPER"), (500.0, 20000.0, 3, "COBRA2"), (0.0, -1.0, 0, "MAMBA")]
    radios = [(251000, 1304, 0, 1), (124500, 2000, 1, 1), (243000, 0, 0, 1)]
    put("control_area", "flying", area("127.0.0.1", "secret", "VIPER", radios, peers=peers))
    put("control_area", "uhf-on-guard", area("10.0.0.1:64738", "word", "COBRA", [(243000, 0, 1, 1)] + radios[1:],
                                             peers=peers))
    put("control_area", "full-fields", area("s" * 64, "w" * 64, "c" * 64, radios, peers=[(0.0, 1.0, 3, "x" * 24)] * 96))
    put("control_area", "quit", area("127.0.0.1", "secret", "VIPER", radios, quit_=1, peers=peers))


def settings_seeds():
    for name, value in [("number", "150"), ("negative", "-12"), ("huge", "99999999999"), ("db", "-3dB"),
                        ("plus-db", "+2"), ("loop", "loop"), ("wave-index", "wave:3"), ("outsiders", "AWACS"),
                        ("none", "none"), ("word", "abcdefghijk"), ("space", "  7")]:
        put("settings_text", name, value.encode())


def stick_button_seeds():
    guid = "030000004f0400000ab1000000010000"
    for name, value in [("plain", guid + ",1,5,T.16000M"), ("comma-name", guid + ",2,12,Pedals, rudder"),
                        ("no-name", guid + ",1,1,"), ("short-guid", "0300,1,5,X"), ("zero-order", guid + ",0,5,X"),
                        ("empty", "")]:
        put("stick_button", name, value.encode())


if __name__ == "__main__":
    wav_seeds("voice_wav_file")
    wav_seeds("radio_wav_reader")
    protocol_seeds()
    voice_packet_seeds()
    voice_datagram_seeds()
    control_area_seeds()
    settings_seeds()
    stick_button_seeds()
