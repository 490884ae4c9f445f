#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL (and the host tool that loads it) into build/win32 (the preset
# win32 of CMakePresets.json), with the factory bank compiled and the editor's pictures drawn by the
# native build in build/release, which must exist.
set -euo pipefail
cd "$(dirname "$0")/.."
native=build/release
for tool in qrv-bankc qrv-artwork; do
  [ -x "$native/$tool" ] || { echo "build the native tree first (scripts/build.sh $native)" >&2; exit 1; }
done
bash scripts/build.sh build/win32
