#!/usr/bin/env bash
# Instructions per output frame of a busy, a strings (re-struck and held strings on one-shot
# recordings) and an idle instance, counted by callgrind, with the per-function breakdown of the
# two busy ones.
#
# usage: bench/scripts/instructions_per_frame.sh [BUILD] [OUT]
#   BUILD: a release build with the benchmarks (default build/release); OUT: where callgrind's files
#   and the breakdowns go (default BUILD/callgrind).
# Method: qrv-bench-instance renders N frames inside one function after two seconds of warming up;
# callgrind counts that function alone (--toggle-collect). Two runs, of 1 and of 3 seconds, and
# their difference divided by the frames between them leave out anything paid once. Deterministic:
# the same build gives the same figures to a few instructions.
set -euo pipefail
build=${1:-build/release}
out=${2:-$build/callgrind}
driver=$build/qrv-bench-instance
plugin=$build/Ombrelin-QRV.so
[ -x "$driver" ] || { echo "no $driver: build with -DQRV_BUILD_BENCH=ON" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (bench/scripts/install-bench-deps.sh)" >&2; exit 1; }
mkdir -p "$out"
short=44032 long=132096  # whole blocks of 512: 86 and 258
# Idle: 2134 blocks, so that the 2048 between the runs take the vibrato's steps through the silence
# (settled every 256 blocks of it) as often as they come.
idle_long=1092608

count() {  # count MODE FRAMES: instructions callgrind counted in the measured function
  local file=$out/callgrind.$1.$2
  valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect=qrv_bench_measured_run \
    "$driver" $([ "$1" = busy ] || echo "--$1") --frames "$2" "$plugin" >/dev/null 2>"$out/valgrind.$1.$2.log"
  sed -n 's/^summary: //p' "$file"
}

plugin_share() {  # plugin_share MODE FRAMES: instructions inside the plug-in's processReplacing
  callgrind_annotate --auto=no --inclusive=yes "$out/callgrind.$1.$2" 2>/dev/null |
    sed -n 's/^ *\([0-9,]*\) .*processReplacingEffect.*/\1/p' | head -1 | tr -d ,
}

for mode in busy strings idle; do
  n=$([ $mode = idle ] && echo $idle_long || echo $long)
  a=$(count $mode $short)
  b=$(count $mode $n)
  per=$(python3 -c "print(f'{($b - $a) / ($n - $short):.1f}')")
  echo "$mode: $per instructions per frame ($a over $short frames, $b over $n)"
  eval "${mode}_per=$per"
done
pa=$(plugin_share idle $short) pb=$(plugin_share idle $idle_long)
python3 -c "print(f'idle in the plug-in\'s processReplacing: {($pb - $pa) / ($idle_long - $short):.2f} instructions per frame')"
python3 -c "print(f'idle / busy: {100 * $idle_per / $busy_per:.2f} %')"
# Where the busy instances' instructions go: per function, exclusive and inclusive, per frame of the
# long run (only the measured function was counted, so nothing of the set-up is in it).
for mode in busy strings; do
for kind in self inclusive; do
  callgrind_annotate --auto=no --threshold=99.5 --inclusive=$([ $kind = self ] && echo no || echo yes) \
    "$out/callgrind.$mode.$long" 2>/dev/null >"$out/$mode-$kind.raw"
  python3 - "$out/$mode-$kind.raw" "$long" $kind >"$out/$mode-$kind.txt" <<'PY'
import re, sys
frames, total, by = int(sys.argv[2]), 0, {}
merge = max if sys.argv[3] == 'inclusive' else lambda a, b: a + b
for line in open(sys.argv[1]):  # one function's lines may come under several files (inlined headers)
    m = re.match(r'\s*([\d,]+) \(\s*[\d.]+%\)\s+(?:[^:]*:)?(.*?)(?: \[.*\])?$', line)
    if m:
        n = int(m.group(1).replace(',', ''))
        if 'PROGRAM TOTALS' in line:
            total = n
        else:
            by[m.group(2)] = merge(by.get(m.group(2), 0), n)
for name, n in sorted(by.items(), key=lambda item: -item[1]):
    print(f"{n / frames:8.1f} {100 * n / total:5.1f} %  {name}")
PY
done
echo "$mode instance per function (instructions per frame, share), exclusive:"
head -25 "$out/$mode-self.txt"
echo "inclusive: $out/$mode-inclusive.txt"
done
