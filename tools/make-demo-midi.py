#!/usr/bin/python3
"""Writes the demo workspace's MIDI file: a click track whose tempo and metre change every eight bars.

Run with /usr/bin/python3 (standard library only):
    /usr/bin/python3 tools/make-demo-midi.py qlab5-standin/demo/demo.mid
"""
import struct
import sys

TICKS_PER_QUARTER = 480

# (bars, numerator, denominator, quarter notes per minute): 40 bars, 81 s in all.
SECTIONS = [
    (8, 4, 4, 120),  # 2.0 s a bar
    (8, 3, 4, 96),   # 1.875 s a bar
    (8, 6, 8, 80),   # 2.25 s a bar
    (8, 4, 4, 150),  # 1.6 s a bar
    (8, 4, 4, 100),  # 2.4 s a bar
]

CLICK_CHANNEL = 9  # General MIDI percussion
DOWNBEAT_NOTE = 76  # high wood block
BEAT_NOTE = 77  # low wood block
CLICK_TICKS = 60


def var_len(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events, end_tick):
    """events: (absolute tick, bytes) pairs; returns an MTrk chunk whose End of Track is at end_tick."""
    events = sorted(events, key=lambda e: e[0])
    data = bytearray()
    tick = 0
    for at, payload in events:
        data += var_len(at - tick) + payload
        tick = at
    data += var_len(max(0, end_tick - tick)) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def meta(kind, payload):
    return bytes([0xFF, kind]) + var_len(len(payload)) + payload


def tempo_event(bpm):
    microseconds = round(60_000_000 / bpm)
    return meta(0x51, microseconds.to_bytes(3, "big"))


def time_signature_event(numerator, denominator):
    exponent = denominator.bit_length() - 1
    clocks_per_click = 36 if denominator == 8 and numerator % 3 == 0 else 24
    return meta(0x58, bytes([numerator, exponent, clocks_per_click, 8]))


def build():
    conductor = [(0, meta(0x03, b"Tavro demo conductor"))]
    clicks = [(0, meta(0x03, b"Click"))]
    tick = 0
    for bars, numerator, denominator, bpm in SECTIONS:
        conductor.append((tick, time_signature_event(numerator, denominator)))
        conductor.append((tick, tempo_event(bpm)))
        beat_ticks = TICKS_PER_QUARTER * 4 // denominator
        for _ in range(bars):
            for beat in range(numerator):
                note = DOWNBEAT_NOTE if beat == 0 else BEAT_NOTE
                on = tick + beat * beat_ticks
                clicks.append((on, bytes([0x90 | CLICK_CHANNEL, note, 100 if beat == 0 else 70])))
                clicks.append((on + CLICK_TICKS, bytes([0x80 | CLICK_CHANNEL, note, 0])))
            tick += numerator * beat_ticks
    # Both tracks end just before the closing bar line, so that this line closes the bar map.
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 2, TICKS_PER_QUARTER)
    return header + track(conductor, tick - 1) + track(clicks, tick - 1)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-demo-midi.py OUT.mid")
    with open(sys.argv[1], "wb") as out:
        out.write(build())


if __name__ == "__main__":
    main()
