#!/usr/bin/env bash
# Holds the factory bank level: every named program, played through the entry point on six tunes
# nobody here wrote (the examples Debian's abcmidi ships, without their chord accompaniment), has a
# BS.1770 integrated loudness over them within 1 LU of the bank's one target. The table it prints
# has, per program, the Volume that would bring it to the target; the bank is rebalanced from it.
# bank_loudness.sh BINARY_DIR DEMO_ROOT
set -euo pipefail
binary_dir=$1
demo_root=$2
target=-24       # LUFS: the loudest Volume the quietest program needs stays below 1
tolerance=1      # LU
examples=/usr/share/doc/abcmidi/examples
tunes=(araber baym_rebin boys coleraine daramud dergasn)

missing() {
  echo "$1"
  # CI installs abcmidi, so there it is a fault; elsewhere the check is skipped.
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}
command -v abc2midi >/dev/null || missing "abc2midi (Debian's abcmidi) is missing"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=()
for tune in "${tunes[@]}"; do
  [ -s "$examples/$tune.abc" ] || missing "$examples/$tune.abc is missing"
  abc2midi "$examples/$tune.abc" -NGUI -quiet -silent -o "$work/$tune.mid" >/dev/null
  [ -s "$work/$tune.mid" ] || { echo "abc2midi made nothing of $tune.abc"; exit 1; }
  args+=(--tune "$work/$tune.mid")
done
# The 111 named programs; the Init programs after them are the defaults, not balanced.
"$binary_dir/qrv-audition" --data-folder "$demo_root" --first 0 --last 110 --jobs 2 \
  "${args[@]}" --target "$target" --tolerance "$tolerance" "$binary_dir/Ombrelin-QRV.so"
