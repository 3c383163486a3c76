#!/usr/bin/env python3
"""Writes demo.mid: ten bars in A minor for three Morvel layers.

Channel 1 holds a pad (sustained chords), channel 2 a pluck (eighth-note
arpeggios), channel 3 a bass line. render-demo.sh plays each channel through
its own plug-in instance with a fitting program and mixes them.

Only the Python standard library is used; run it to regenerate the file:
    python3 examples/make_demo.py examples/demo.mid
"""

import struct
import sys

PPQ = 480
BPM = 100
BAR = 4 * PPQ
EIGHTH = PPQ // 2

# Am, F, C, G, twice; the last time G turns into E major to lead home.
CHORDS = [
    ("A", [57, 60, 64]),
    ("F", [53, 57, 60]),
    ("C", [55, 60, 64]),
    ("G", [55, 59, 62]),
    ("A", [57, 60, 64]),
    ("F", [53, 57, 60]),
    ("C", [55, 60, 64]),
    ("E", [56, 59, 64]),
]
BASS_ROOTS = {"A": 33, "F": 29, "C": 36, "G": 31, "E": 28}


def var_len(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(groups))


def track_chunk(events):
    """events: (tick, order, bytes); order breaks ties so note-offs come first."""
    body = bytearray()
    now = 0
    for tick, _, data in sorted(events, key=lambda e: (e[0], e[1])):
        body += var_len(tick - now) + data
        now = tick
    body += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def note(events, channel, key, start, length, velocity):
    events.append((start, 1, bytes([0x90 | channel, key, velocity])))
    events.append((start + length, 0, bytes([0x80 | channel, key, 0])))


def meta_text(kind, text):
    data = text.encode("ascii")
    return bytes([0xFF, kind]) + var_len(len(data)) + data


def conductor():
    micros = round(60_000_000 / BPM)
    events = [
        (0, 0, meta_text(0x03, "Morvel demo")),
        (0, 0, b"\xff\x51\x03" + micros.to_bytes(3, "big")),
        (0, 0, b"\xff\x58\x04\x04\x02\x18\x08"),  # 4/4
    ]
    # A ritardando into the last chord: tempo-synchronised echoes slow with it.
    for bar, bpm in ((7, 94), (8, 86)):
        events.append((bar * BAR, 0, b"\xff\x51\x03" + round(60_000_000 / bpm).to_bytes(3, "big")))
    return track_chunk(events)


def pad():
    events = [(0, 0, meta_text(0x03, "Pad"))]
    for bar, (_, chord) in enumerate(CHORDS):
        for key in chord:
            note(events, 0, key, bar * BAR, BAR - 10, 70)
    # A last chord held for two bars to let the layers ring out together.
    for key in (57, 60, 64, 69):
        note(events, 0, key, len(CHORDS) * BAR, 2 * BAR, 64)
    return track_chunk(events)


def pluck():
    events = [(0, 0, meta_text(0x03, "Pluck"))]
    pattern = [0, 1, 2, 1, 2, 3, 2, 1]  # indices into the chord, 3 = octave of the root
    for bar, (_, chord) in enumerate(CHORDS):
        if bar < 2:
            continue  # the pluck enters in bar 3
        tones = [k + 12 for k in chord] + [chord[0] + 24]
        for step, which in enumerate(pattern):
            accent = 96 if step % 4 == 0 else 78
            note(events, 1, tones[which], bar * BAR + step * EIGHTH, EIGHTH - 30, accent)
    note(events, 1, 81, len(CHORDS) * BAR, PPQ, 90)
    return track_chunk(events)


def bass():
    events = [(0, 0, meta_text(0x03, "Bass"))]
    rhythm = [(0, PPQ + EIGHTH), (PPQ + EIGHTH, EIGHTH), (2 * PPQ, PPQ), (3 * PPQ, EIGHTH), (3 * PPQ + EIGHTH, EIGHTH)]
    for bar, (name, _) in enumerate(CHORDS):
        if bar < 4:
            continue  # the bass enters in bar 5
        root = BASS_ROOTS[name]
        for i, (offset, length) in enumerate(rhythm):
            key = root + 12 if i == 3 else root
            note(events, 2, key, bar * BAR + offset, length - 20, 100 if i == 0 else 84)
    note(events, 2, 33, len(CHORDS) * BAR, BAR, 100)
    return track_chunk(events)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "demo.mid"
    tracks = [conductor(), pad(), pluck(), bass()]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ)
    with open(path, "wb") as out:
        out.write(header + b"".join(tracks))


if __name__ == "__main__":
    main()
