#!/usr/bin/env bash
# Sets up this machine, builds the plug-in and its demo sound library, installs the plug-in for the
# current user's DAWs (~/.vst), and renders the demo pieces through it, as a DAW plays them, into
# build/release/demo/*.wav. The demo library is copied to ${XDG_DATA_HOME:-~/.local/share}/Ombrelin/Demo
# and becomes the instrument's data folder unless the user has set one already.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build/release

mkdir -p "$HOME/.vst"
install -m 0755 build/release/Ombrelin-QRV.so "$HOME/.vst/Ombrelin-QRV.so"
echo "Installed $HOME/.vst/Ombrelin-QRV.so"

demo="${XDG_DATA_HOME:-$HOME/.local/share}/Ombrelin/Demo"
mkdir -p "$demo"
cp -a build/release/demo-root/. "$demo/"
echo "Demo sound library in $demo"
build/release/qrv-settings --data-root "$demo" --keep-existing

build/release/qrv-host "$HOME/.vst/Ombrelin-QRV.so"

out=build/release/demo
mkdir -p "$out"
bash scripts/make-demo-midi.sh "$out"
for midi in "$out"/*.mid; do
  wav="${midi%.mid}.wav"
  echo "Rendering $(basename "$midi") -> $wav"
  # Each piece chooses its own program (and so its set and scale) with a program change.
  build/release/qrv-render --data-folder "$demo" --tail 3 "$HOME/.vst/Ombrelin-QRV.so" "$midi" "$wav"
done
