#!/usr/bin/env bash
# Runs the README's worked example of "An SFZ instrument" as it stands, with a private home, its
# folders below a temporary one, the plug-in and tools of the binary folder at hand, and the demo
# tunes made there (the example's first line, scripts/demo.sh, has made them for a user); checks that
# it wrote the set, found it sound and played a tune with it.
# readme_sfz_example.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1
binary_dir=$2
command -v polyphone >/dev/null || { echo "polyphone is missing"; exit 77; }
command -v abc2midi >/dev/null && command -v csvmidi >/dev/null || { echo "abc2midi or csvmidi is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
unset XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
bash "$source_dir/scripts/make-demo-midi.sh" "$work/demo" >/dev/null
awk '/^### An SFZ instrument/ { found = 1 } found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$source_dir/README.md" >"$work/example.sh"
[ -s "$work/example.sh" ] || { echo "the README has no worked example of an SFZ instrument"; exit 1; }
sed -i -e '/^bash scripts\/demo.sh/d' -e "s|/tmp/|$work/|g" "$work/example.sh"
sed -i -e "s|build/release/demo/|$work/demo/|g" -e "s|build/release/|$binary_dir/|g" \
  -e "s|~/.vst/Ombrelin-QRV.so|$binary_dir/Ombrelin-QRV.so|g" "$work/example.sh"
cat "$work/example.sh"
(cd "$source_dir" && bash -e "$work/example.sh") >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
cat "$work/out.txt"
grep -q '^1 sets checked, 0 faults$' "$work/out.txt"
grep -q '^left: peak -[0-9.]* dBFS' "$work/out.txt"
[ -s "$work/sfz-sitar.wav" ] || { echo "the tune was not rendered"; exit 1; }
echo "the README's example made 01-SFZ Sitar and played a tune with it"
