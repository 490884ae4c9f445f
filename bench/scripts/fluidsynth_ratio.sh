#!/usr/bin/env bash
# CPU time of our offline render against FluidSynth's fast render: the same MIDI file, the same
# SoundFont preset, loading left out.
#
# usage: bench/scripts/fluidsynth_ratio.sh [BUILD] [REPEATS] [RUNS]
#   BUILD: release build (default build/release); REPEATS: how many times the demo jig plays in a
#   row (default 10, about 165 s); RUNS: runs of each render, the median taken (default 3).
# Method: the preset is FluidR3 GM's 0:104 (Sitar), converted by qrv-sf2sets into a one-set data
# folder (main, sympathetic and drone files from it, as the demo library's 01-Sitar), played by the
# factory bank's program 0 "Sitar Dry" (main and sympathetic strings, no drone, flanger or reverb)
# through qrv-render --tail 0, and by FluidSynth 2 with the same preset on every melodic channel,
# its reverb and chorus off (-R 0 -C 0), `fluidsynth -F OUT.wav -r 44100 -O float`. A second pair
# has the effects on at both ends: program 2 "Sitar Wide Hall" (flanger, reverb, more sympathetic
# strings) against FluidSynth's defaults (its reverb and chorus on). CPU time is user + system of
# the whole process (/usr/bin/time), writing a float WAV file included at both ends; each render's
# time less that of a render of the tune's first note alone leaves the loading out (FluidSynth
# reads the whole 140 MB SoundFont, we read one converted set). Needs fluidsynth, abcmidi and
# fluid-soundfont-gm (scripts/install-deps.sh, bench/scripts/install-bench-deps.sh).
set -euo pipefail
build=${1:-build/release} repeats=${2:-10} runs=${3:-3}
source=$(cd "$(dirname "$0")/../.." && pwd)
sf2=/usr/share/sounds/sf2/FluidR3_GM.sf2
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed (bench/scripts/install-bench-deps.sh)" >&2; exit 1; }
[ -e "$sf2" ] || { echo "$sf2 is missing (fluid-soundfont-gm)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The preset, converted; the scales the factory bank names.
data="$work/root/Brelvox Data/Ombrelin/Ombrelin QRV Data"
echo "01-Sitar | 0:104 oneshot 3 | 0:104 oneshot 3 | 0:104 oneshot 4" >"$work/table.txt"
"$build/qrv-sf2sets" --sf2 "$sf2" --table "$work/table.txt" --out "$data" 2>/dev/null
mkdir -p "$data/Scale" && cp "$source"/resources/scales/*.txt "$data/Scale/"
# The tune, played REPEATS times, and its first note alone.
bash "$source/scripts/make-demo-midi.sh" "$work/midi" >/dev/null 2>&1
python3 "$source/bench/scripts/repeat_midi.py" "$work/midi/quayside-jig.mid" "$work/long.mid" "$repeats"
python3 "$source/bench/scripts/repeat_midi.py" --first-note "$work/midi/quayside-jig.mid" "$work/short.mid"
for c in 0 1 2 3 4 5 6 7 8 10 11 12 13 14 15; do echo "prog $c 104"; done >"$work/sitar.cmd"

cpu() {  # cpu COMMAND...: user + system seconds of the command
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1
  awk '{print $1 + $2}' "$work/time"
}
ours() {  # ours PROGRAM MIDI
  cpu "$build/qrv-render" --quiet --tail 0 --program "$1" --data-folder "$work/root" "$build/Ombrelin-QRV.so" \
    "$2" "$work/ours.wav"
}
theirs() {  # theirs EFFECTS(on|off) MIDI
  local fx=()
  [ "$1" = off ] && fx=(-R 0 -C 0)
  cpu fluidsynth -q -n -i "${fx[@]}" -f "$work/sitar.cmd" -F "$work/theirs.wav" -r 44100 -O float -T wav "$sf2" "$2"
}
median() { tr ' ' '\n' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

summary=$("$build/qrv-render" --tail 0 --program 0 --data-folder "$work/root" "$build/Ombrelin-QRV.so" \
  "$work/long.mid" "$work/ours.wav" 2>&1)
echo "the demo jig $repeats times: $(sed -n 's/^rendered: \([0-9.]*\) s.*/\1/p' <<<"$summary") s of audio," \
  "ours at $(sed -n 's/^left: peak \(.*\) dBFS, RMS \(.*\) dBFS/peak \1, RMS \2 dBFS/p' <<<"$summary") (left)"
for pair in "0 off" "2 on"; do
  set -- $pair
  ol=() os=() tl=() ts=()
  for _ in $(seq "$runs"); do
    ol+=("$(ours "$1" "$work/long.mid")") os+=("$(ours "$1" "$work/short.mid")")
    tl+=("$(theirs "$2" "$work/long.mid")") ts+=("$(theirs "$2" "$work/short.mid")")
  done
  python3 - "$1" "$2" "$(echo "${ol[*]}" | median)" "$(echo "${os[*]}" | median)" \
    "$(echo "${tl[*]}" | median)" "$(echo "${ts[*]}" | median)" <<'PY'
import sys
program, effects = sys.argv[1:3]
ol, os_, tl, ts = map(float, sys.argv[3:7])
ours, theirs = ol - os_, tl - ts
print(f"program {program} against FluidSynth with effects {effects}: ours {ours:.2f} s CPU "
      f"(load {os_:.2f} s), FluidSynth {theirs:.2f} s (load {ts:.2f} s); ours / FluidSynth = {ours / theirs:.2f}")
PY
done
