#!/usr/bin/env python3
"""Holds a rendering of qrv-host --out (raw 32-bit float frames, two channels) to another one: passes
(exit 0) when both have the same length, the first sounds (its loudest sample above 0.01) and no sample
differs by more than 1e-5 (float rounding; builds that compute alike agree exactly). Prints the frames,
the loudest sample and the largest difference.
usage: raw_compare.py NAME REFERENCE.raw OTHER.raw"""
import struct
import sys


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    name = sys.argv[1]
    try:
        a, b = (open(path, 'rb').read() for path in sys.argv[2:4])
    except OSError as error:
        print("%s: %s" % (name, error))
        return 1
    if not a or len(a) != len(b):
        print("%s: the renderings are of %d and %d bytes" % (name, len(a), len(b)))
        return 1
    x, y = (struct.unpack('<%df' % (len(a) // 4), data) for data in (a, b))
    worst = max(abs(p - q) for p, q in zip(x, y))
    loud = max(abs(p) for p in x)
    print("%s: %d frames, loudest sample %.3f, largest difference between the builds %.3g"
          % (name, len(x) // 2, loud, worst))
    return 0 if loud > 0.01 and worst <= 1e-5 else 1


if __name__ == '__main__':
    sys.exit(main())
