#!/usr/bin/env bash
# Cross-builds the Windows DLLs (and the host tool and check programs that load them) from the same
# tree: the 32-bit one into build/win32, the 64-bit one into build/win64, with the factory bank
# compiled and the editor's pictures drawn by the native build in build/release, which must exist.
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
    32) toolchain=cmake/mingw-w64-i686.cmake ;;
    64) toolchain=cmake/mingw-w64-x86_64.cmake ;;
    *) echo "usage: build-windows.sh [32|64]..." >&2; exit 2 ;;
  esac
  cmake -S . -B "build/win$width" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DQRV_BUILD_TESTS=OFF -DQRV_NATIVE_BANKC="$PWD/$native/qrv-bankc" \
    -DQRV_NATIVE_ARTWORK="$PWD/$native/qrv-artwork" >/dev/null
  cmake --build "build/win$width" --parallel
done
