#!/usr/bin/env python3
"""Writes a Standard MIDI File that plays another one N times in a row (or only its first note).

usage: repeat_midi.py IN.mid OUT.mid N
       repeat_midi.py --first-note IN.mid OUT.mid

Every track's events are repeated at multiples of the file's length (its longest track, in ticks);
meta events other than tempo and time signature are kept in the first pass only. --first-note
keeps the first note-on and its note-off and the tempo, for a render that costs little more than
the loading. Running status is expanded on the way. Program changes are left out: the renders
choose their programs themselves.
"""
import struct
import sys


def read_varlen(data, i):
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def parse_track(data):
    """[(absolute tick, event bytes)] without the end of track."""
    events, i, tick, status = [], 0, 0, None
    while i < len(data):
        delta, i = read_varlen(data, i)
        tick += delta
        b = data[i]
        if b == 0xFF:
            kind = data[i + 1]
            length, j = read_varlen(data, i + 2)
            if kind != 0x2F:
                events.append((tick, data[i:j + length]))
            i = j + length
        elif b in (0xF0, 0xF7):
            length, j = read_varlen(data, i + 1)
            events.append((tick, data[i:j + length]))
            i = j + length
        else:
            if b & 0x80:
                status, i = b, i + 1
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            if status & 0xF0 != 0xC0:
                events.append((tick, bytes([status]) + data[i:i + size]))
            i += size
    return events, tick


def write_track(events):
    out, last = b'', 0
    for tick, event in sorted(events, key=lambda e: e[0]):
        out += varlen(tick - last) + event
        last = tick
    out += varlen(0) + b'\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(out)) + out


def main(argv):
    first_note = argv[1:2] == ['--first-note']
    args = argv[2:] if first_note else argv[1:]
    if len(args) != (2 if first_note else 3):
        sys.exit(__doc__)
    data = open(args[0], 'rb').read()
    if data[:4] != b'MThd':
        sys.exit(f'{args[0]}: not a Standard MIDI File')
    header_length, = struct.unpack('>I', data[4:8])
    form, count, division = struct.unpack('>HHH', data[8:14])
    i, tracks = 8 + header_length, []
    while i < len(data) and len(tracks) < count:
        length, = struct.unpack('>I', data[i + 4:i + 8])
        tracks.append(parse_track(data[i + 8:i + 8 + length]))
        i += 8 + length
    length = max(end for _, end in tracks)
    out = []
    if first_note:
        kept, note = [], None
        for events, _ in tracks:
            for tick, e in events:
                if e[0] == 0xFF and e[1] in (0x51, 0x58):
                    kept.append((tick, e))
                elif note is None and e[0] & 0xF0 == 0x90 and e[2] > 0:
                    note = (tick, e)
        on_tick, on = note
        kept += [(on_tick, on), (on_tick + 1, bytes([0x80 | on[0] & 0x0F, on[1], 0]))]
        out = [kept]
    else:
        for events, _ in tracks:
            copied = []
            for n in range(int(args[2])):
                for tick, e in events:
                    if n == 0 or e[0] != 0xFF or e[1] in (0x51, 0x58):
                        copied.append((tick + n * length, e))
            out.append(copied)
    with open(args[1], 'wb') as f:
        f.write(b'MThd' + struct.pack('>IHHH', 6, 1, len(out), division))
        for events in out:
            f.write(write_track(events))


if __name__ == '__main__':
    main(sys.argv)
