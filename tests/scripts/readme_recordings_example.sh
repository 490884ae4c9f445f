#!/usr/bin/env bash
# Runs the README's worked example of "A folder of recordings" as it stands, with a private home and
# settings whose data folder is a fresh one, and checks that it wrote the set and found it sound.
# readme_recordings_example.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1
binary_dir=$2
command -v sox >/dev/null || { echo "sox is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
unset XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
data="$work/root/Brelvox Data/Ombrelin/Ombrelin QRV Data"
mkdir -p "$data"
"$binary_dir/qrv-settings" --data-root "$work/root" >/dev/null
# The block after the example's introduction, its build/release/ the binary folder at hand.
awk '/^A worked example, with plucked notes/ { found = 1 } found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$source_dir/README.md" >"$work/example.sh"
[ -s "$work/example.sh" ] || { echo "the README has no worked example of recordings"; exit 1; }
sed -i "s|build/release/|$binary_dir/|g" "$work/example.sh"
cat "$work/example.sh"
(cd "$source_dir" && bash -e "$work/example.sh") >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
cat "$work/out.txt"
grep -q '^1 sets checked, 0 faults$' "$work/out.txt"
grep -q 'unnamed.wav: G4 (67) by its pitch' "$work/out.txt"
for file in MainS Symp Drone; do
  [ -s "$data/20-My Plucks/$file.QUORsnd" ] || { echo "$file.QUORsnd was not written"; exit 1; }
done
echo "the README's example wrote 20-My Plucks"
