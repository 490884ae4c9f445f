#!/usr/bin/env bash
# Instances in one process: resident memory at 1, 2, 4, 8 and 16 instances of the demo library, the
# wake-ups of an idle instance's threads, and a change to a set not in memory against reading its
# files (bench/MemoryDriver.cpp).
#
# usage: bench/scripts/instances_memory.sh [BUILD] [PLUGIN]
#   BUILD: a release build with the benchmarks and the demo library (default build/release);
#   PLUGIN: the plug-in file to measure (default BUILD's), e.g. one built from an older commit.
set -euo pipefail
build=${1:-build/release}
plugin=${2:-$build/Ombrelin-QRV.so}
driver=$build/qrv-bench-memory
echo "-- resident memory"; "$driver" --rss 1,2,4,8,16 "$plugin"
echo "-- wake-ups while idle"; "$driver" --wakeups 10 "$plugin"
echo "-- a change to a set not in memory"; "$driver" --change 11 "$plugin"
