#!/usr/bin/env bash
# Sets up this machine, builds the plug-in, installs it for the current user's DAWs (~/.vst) and
# shows it as a host sees it: properties, parameters and programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo

mkdir -p "$HOME/.vst"
install -m 0755 build/release/Ombrelin-QRV.so "$HOME/.vst/Ombrelin-QRV.so"
echo "Installed $HOME/.vst/Ombrelin-QRV.so"
build/release/qrv-host --parameters --programs "$HOME/.vst/Ombrelin-QRV.so"
