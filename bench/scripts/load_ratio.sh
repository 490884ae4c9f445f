#!/usr/bin/env bash
# Loading a sound set against reading its files, warm and cold cache, in one run.
#
# usage: bench/scripts/load_ratio.sh [BUILD]   (default build/release, built with the benchmarks
#   and the demo library)
# Method: bench/BM_SoundSetLoad.cpp, five repetitions each, the median wall-clock time of one
# load of the demo library's largest set (three files, 49 MB) against reading the same files
# whole; cold drops the files' pages from the cache before each iteration.
set -euo pipefail
build=${1:-build/release}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/qrv_bench" --benchmark_filter='^BM_SoundSet(Load|Read)(Warm|Cold)$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json" 2>/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {b['run_name']: b for b in json.load(open(sys.argv[1]))['benchmarks'] if b.get('aggregate_name') == 'median'}
for cache in ('Warm', 'Cold'):
    load, read = runs.get(f'BM_SoundSetLoad{cache}'), runs.get(f'BM_SoundSetRead{cache}')
    if not load or not read:
        sys.exit('the sound-set benchmarks did not run: is the demo library built?')
    print(f"{cache.lower()} cache: load {load['real_time']:.1f} ms, read {read['real_time']:.1f} ms; "
          f"load / read = {load['real_time'] / read['real_time']:.2f}")
PY
