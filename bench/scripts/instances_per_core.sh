#!/usr/bin/env bash
# Busy instances one core carries at 44.1 kHz and 512-frame blocks, judged by the slowest 1 % of
# blocks.
#
# usage: bench/scripts/instances_per_core.sh [BUILD] [INSTANCES] [BLOCKS]
#   defaults: build/release, 32 instances, 2000 blocks (23 s of audio per instance)
# Method: one process on one thread runs
# INSTANCES busy instances (bench/InstanceDriver.cpp) block after block, every instance's block
# timed. Instances per core = block period / 99th percentile of one instance's block, and, the
# stricter figure, INSTANCES x block period / 99th percentile of all instances' block together.
# A time measurement: on a loaded machine the percentiles take in preemption (the load average is
# printed with the figures).
set -euo pipefail
build=${1:-build/release} instances=${2:-32} blocks=${3:-2000}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$build/qrv-bench-instance" --instances "$instances" --blocks "$blocks" "$build/Ombrelin-QRV.so"
