#!/usr/bin/env bash
# Turns the demo tunes in resources/demo/*.abc into Standard MIDI Files with abc2midi (Debian's abcmidi).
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
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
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
  if grep -q '^Warning' <<<"$log"; then
    grep '^Warning' <<<"$log" | sed "s|^|$name: |" >&2
  fi
  echo "$mid" >&2
done
exit $status
