#!/usr/bin/env bash
# Every whole-process measurement of bench/README.md, one after the other, on one release build.
#
# usage: bench/scripts/measure_all.sh [BUILD] [NOLTO_BUILD]
#   BUILD: the release build (default build/release); NOLTO_BUILD, when given, a build configured
#   with -DQRV_LTO=OFF, whose plug-in time_ratio.sh sets against BUILD's and whose callgrind
#   breakdown by function is finer (link-time optimisation inlines nearly everything).
set -euo pipefail
here=$(dirname "$0")
build=${1:-build/release} nolto=${2:-}
echo "== instructions per frame"; bash "$here/instructions_per_frame.sh" "$build"
if [ -n "$nolto" ]; then
  echo "== instructions per frame without link-time optimisation"; bash "$here/instructions_per_frame.sh" "$nolto"
  echo "== time with link-time optimisation (B) against without (A)"
  bash "$here/time_ratio.sh" "$nolto/Ombrelin-QRV.so" "$build/Ombrelin-QRV.so" "$build"
fi
echo "== busy instances per core"; bash "$here/instances_per_core.sh" "$build"
echo "== CPU time against FluidSynth"; bash "$here/fluidsynth_ratio.sh" "$build"
echo "== the reverb against Freeverb"; bash "$here/reverb_ratio.sh" "$build"
echo "== sound-set load against reading its files"; bash "$here/load_ratio.sh" "$build"
echo "== instances in one process: memory, wake-ups, uncached changes"; bash "$here/instances_memory.sh" "$build"
