#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL (and the host tool that loads it) into build/win32, with the
# factory bank compiled and the editor's pictures drawn by the native build in build/release, which
# must exist.
set -euo pipefail
cd "$(dirname "$0")/.."
native=build/release
for tool in qrv-bankc qrv-artwork; do
  [ -x "$native/$tool" ] || { echo "build the native tree first (scripts/build.sh $native)" >&2; exit 1; }
done
cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQRV_BUILD_TESTS=OFF -DQRV_NATIVE_BANKC="$PWD/$native/qrv-bankc" \
  -DQRV_NATIVE_ARTWORK="$PWD/$native/qrv-artwork" >/dev/null
cmake --build build/win32 --parallel
