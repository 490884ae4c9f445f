#!/usr/bin/env bash
# Our reverb's CPU time per channel-frame against CMT's LADSPA Freeverb, in one run.
#
# usage: bench/scripts/reverb_ratio.sh [BUILD]   (default build/release, built with the benchmarks)
# Method: BM_ReverberNoise (frame by frame), BM_ReverberNoiseBlock (the block form as the plug-in
# runs it, inside its denormal guard), BM_ReverberNoiseBlockFlushing (the block form flushing its
# own memories, without the guard) and BM_LadspaFreeverbNoise (bench/BM_LadspaFreeverb.cpp) in one run of qrv_bench, five
# repetitions each, the median CPU time of a 512-frame block of the same noise; all compute two
# channels per frame, so the ratio of the block times is the ratio per channel-frame. Needs cmt
# (bench/scripts/install-bench-deps.sh).
set -euo pipefail
build=${1:-build/release}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/qrv_bench" --benchmark_filter='^(BM_ReverberNoise|BM_ReverberNoiseBlock|BM_ReverberNoiseBlockFlushing|BM_LadspaFreeverbNoise)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json >"$json" 2>/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {b['run_name']: b for b in json.load(open(sys.argv[1]))['benchmarks'] if b.get('aggregate_name') == 'median'}
if 'BM_LadspaFreeverbNoise' not in runs:
    sys.exit('the Freeverb did not run: is cmt installed (bench/scripts/install-bench-deps.sh)?')
theirs = runs['BM_LadspaFreeverbNoise']
t = theirs['cpu_time'] / (512 * int(theirs.get('channels', 2)))  # ns per channel-frame
for name, form in (('BM_ReverberNoise', 'frame by frame'), ('BM_ReverberNoiseBlock', 'in blocks, as the plug-in runs it'),
                   ('BM_ReverberNoiseBlockFlushing', 'in blocks, flushing each value')):
    if name in runs:
        o = runs[name]['cpu_time'] / (512 * 2)
        print(f"reverb {form}: ours {o:.2f} ns, CMT Freeverb {t:.2f} ns per channel-frame; ours / Freeverb = {o / t:.2f}")
PY
