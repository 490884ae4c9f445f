#!/usr/bin/env bash
# CPU time of a busy instance in one plug-in build against another, in one run: the ratio B / A of
# the median user CPU time over alternating runs (100 s of audio each, after the load).
#
# usage: bench/scripts/time_ratio.sh PLUGIN_A PLUGIN_B [BUILD] [RUNS]
#   e.g. a copy of the plug-in before a change as A and the build after it as B; BUILD holds
#   qrv-bench-instance (default build/release), RUNS per plug-in (default 7).
set -euo pipefail
a=$1 b=$2 build=${3:-build/release} runs=${4:-7}
frames=4410000
cpu() {  # user seconds of one render
  /usr/bin/time -f '%U' "$build/qrv-bench-instance" --frames $frames "$1" 2>&1 >/dev/null | tail -1
}
ta=() tb=()
for _ in $(seq "$runs"); do
  ta+=("$(cpu "$a")")
  tb+=("$(cpu "$b")")
done
python3 - "${ta[*]}" "${tb[*]}" <<'PY'
import statistics, sys
a, b = ([float(x) for x in s.split()] for s in sys.argv[1:3])
ma, mb = statistics.median(a), statistics.median(b)
print(f"A: median {ma:.3f} s, B: median {mb:.3f} s of user CPU for 100 s of audio; B / A = {mb / ma:.2f}")
PY
