#!/usr/bin/env bash
# Cross-builds the Windows DLLs (and the host tool and check programs that load them) from the same
# tree: the 32-bit one into build/win32, the 64-bit one into build/win64 (the presets win32 and
# win64 of CMakePresets.json), with the factory bank compiled and the editor's pictures drawn by the
# native build in build/release, which must exist.
# usage: build-windows.sh [32|64]...   (both widths when none is given)
set -euo pipefail
cd "$(dirname "$0")/.."
native=build/release
for tool in qrv-bankc qrv-artwork; do
  [ -x "$native/$tool" ] || { echo "build the native tree first (scripts/build.sh $native)" >&2; exit 1; }
done
widths=("$@")
[ ${#widths[@]} -gt 0 ] || widths=(32 64)
for width in "${widths[@]}"; do
  case $width in
    32|64) bash scripts/build.sh "build/win$width" ;;
    *) echo "usage: build-windows.sh [32|64]..." >&2; exit 2 ;;
  esac
done
