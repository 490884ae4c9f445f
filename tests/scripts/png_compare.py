#!/usr/bin/env python3
"""Compares two PNG files of the same size: passes (exit 0) when the mean difference of their colour
channels is below the limit (default 6 of 255), so that two builds' drawings of one window match
whatever small differences in rounding they have, and, with --pixels N, when at most N pixels differ
at all (--pixels 0: the same picture pixel for pixel). Prints the mean difference and how many
pixels differ.
usage: png_compare.py A.png B.png [LIMIT] [--pixels N]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_info import read_png  # noqa: E402


def main():
    args = sys.argv[1:]
    most_pixels = None
    if len(args) >= 2 and args[-2] == '--pixels':
        most_pixels = int(args[-1])
        args = args[:-2]
    if len(args) not in (2, 3):
        print(__doc__)
        return 2
    limit = float(args[2]) if len(args) == 3 else 6.0
    try:
        a, b = read_png(args[0]), read_png(args[1])
    except (OSError, ValueError) as error:
        print("png_compare: %s" % error)
        return 1
    (wa, ha, rows_a), (wb, hb, rows_b) = a, b
    if (wa, ha) != (wb, hb):
        print("png_compare: sizes differ: %d x %d and %d x %d" % (wa, ha, wb, hb))
        return 1
    total = differing = largest = 0
    for ra, rb in zip(rows_a, rows_b):
        for pa, pb in zip(ra, rb):
            d = (abs(pa[0] - pb[0]), abs(pa[1] - pb[1]), abs(pa[2] - pb[2]))
            total += sum(d)
            if any(d):
                differing += 1
                largest = max(largest, *d)
    mean = total / (wa * ha * 3)
    print("png_compare: mean difference %.2f of 255, %d pixels differ (by %d at most)" % (mean, differing, largest))
    return 0 if mean < limit and (most_pixels is None or differing <= most_pixels) else 1


if __name__ == "__main__":
    sys.exit(main())
