#!/usr/bin/env bash
# Configures and builds one flavour of the tree: build.sh DIR [extra CMake arguments].
# A DIR of the form build/NAME is configured by the preset NAME of CMakePresets.json (release,
# asan, tsan, clang, nolto, scalar, win32, win64, fuzz), the extra arguments on top, and builds
# the preset's targets; any other DIR by those arguments alone, every target.
# With CI=true the compiler's warnings are errors (QRV_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
ci=()
[ "${CI:-}" = "true" ] && ci=(-DQRV_WERROR=ON)
name=${dir#build/}
if [ "$dir" = "build/$name" ] && cmake --list-presets 2>/dev/null | grep -q "^  \"$name\""; then
  cmake --preset "$name" "${ci[@]}" "$@" >/dev/null
  cmake --build --preset "$name" --parallel  # the preset's targets, all where it names none
else
  cmake -S . -B "$dir" -G Ninja "${ci[@]}" "$@" >/dev/null
  cmake --build "$dir" --parallel
fi
