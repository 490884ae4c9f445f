#!/usr/bin/env bash
# Turns the demo tunes in resources/demo/*.abc into Standard MIDI Files with abc2midi (Debian's abcmidi).
# abc has no notation for key or channel pressure, so a tune shapes the pressure as controller 1 (the
# modulation wheel: a line "%%MIDI control 1 VALUE" before the notes it holds for), and csvmidi
# (Debian's midicsv) turns those controller events into channel pressure, the aftertouch vibrato's.
#
# usage: scripts/make-demo-midi.sh OUTPUT_FOLDER
# Writes OUTPUT_FOLDER/NAME.mid for every resources/demo/NAME.abc (the first tune of each file).
# The results can be rendered with qrv-render, e.g.
#   qrv-render build/release/Ombrelin-QRV.so OUTPUT_FOLDER/quayside-jig.mid jig.wav
# exit status: 0 done, 1 abc2midi missing or a tune failed to convert, 2 bad arguments.
set -euo pipefail

me=$(basename "$0")
usage() { echo "usage: $me OUTPUT_FOLDER" >&2; }

if [ $# -eq 1 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -ne 1 ] || [ -z "$1" ]; then
  usage
  exit 2
fi
out=$1

if ! command -v abc2midi >/dev/null 2>&1; then
  echo "$me: abc2midi is missing; install Debian's abcmidi package (apt-get install abcmidi)" >&2
  exit 1
fi
if ! command -v midicsv >/dev/null 2>&1 || ! command -v csvmidi >/dev/null 2>&1; then
  echo "$me: midicsv or csvmidi is missing; install Debian's midicsv package (apt-get install midicsv)" >&2
  exit 1
fi

demo="$(cd "$(dirname "$0")/.." && pwd)/resources/demo"
shopt -s nullglob
tunes=("$demo"/*.abc)
if [ ${#tunes[@]} -eq 0 ]; then
  echo "$me: no tunes in $demo" >&2
  exit 1
fi

mkdir -p "$out"
status=0
for abc in "${tunes[@]}"; do
  name=$(basename "$abc" .abc)
  mid="$out/$name.mid"
  rm -f "$mid"
  # abc2midi answers 0 even when a tune has errors, so its messages decide.
  if ! log=$(abc2midi "$abc" 1 -o "$mid" 2>&1) || grep -q '^Error' <<<"$log" || [ ! -s "$mid" ]; then
    echo "$me: $abc did not convert:" >&2
    grep -v '^[0-9.]* .*abc2midi$' <<<"$log" >&2 || true
    rm -f "$mid"
    status=1
    continue
  fi
  # Controller 1 becomes channel pressure on the same channel at the same time.
  if ! midicsv "$mid" | sed 's/^\([0-9]*, [0-9]*\), Control_c, \([0-9]*\), 1, /\1, Channel_aftertouch_c, \2, /' |
      csvmidi - "$mid.pressure" || ! mv "$mid.pressure" "$mid"; then
    echo "$me: $abc: the pressure could not be written" >&2
    rm -f "$mid" "$mid.pressure"
    status=1
    continue
  fi
  if grep -q '^Warning' <<<"$log"; then
    grep '^Warning' <<<"$log" | sed "s|^|$name: |" >&2
  fi
  echo "$mid" >&2
done
exit $status
