#!/usr/bin/env python3
"""Compares two PNG files of the same size: passes (exit 0) when the mean difference of their colour
channels is below the limit (default 6 of 255), so that two builds' drawings of one window match
whatever small differences in rounding they have. Prints the mean difference.
usage: png_compare.py A.png B.png [LIMIT]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_info import read_png  # noqa: E402


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    limit = float(sys.argv[3]) if len(sys.argv) == 4 else 6.0
    try:
        a, b = read_png(sys.argv[1]), read_png(sys.argv[2])
    except (OSError, ValueError) as error:
        print("png_compare: %s" % error)
        return 1
    (wa, ha, rows_a), (wb, hb, rows_b) = a, b
    if (wa, ha) != (wb, hb):
        print("png_compare: sizes differ: %d x %d and %d x %d" % (wa, ha, wb, hb))
        return 1
    total = 0
    for ra, rb in zip(rows_a, rows_b):
        for pa, pb in zip(ra, rb):
            total += abs(pa[0] - pb[0]) + abs(pa[1] - pb[1]) + abs(pa[2] - pb[2])
    mean = total / (wa * ha * 3)
    print("png_compare: mean difference %.2f of 255" % mean)
    return 0 if mean < limit else 1


if __name__ == "__main__":
    sys.exit(main())
