#!/usr/bin/env bash
# Instances of a Windows DLL in one process under Wine: the addresses in use and those committed at
# 1, 2, 4, 8 and 16 instances of the demo library (and whether each still plays),
# in a Wine prefix of its own (bench/MemoryDriver.cpp, its Windows form).
#
# usage: bench/scripts/instances_memory_wine.sh [WINDOWS_BUILD] [LINUX_BUILD] [DLL]
#   WINDOWS_BUILD: build/win32 (default) or build/win64, cross-built by scripts/build-windows.sh;
#   LINUX_BUILD: the release build whose demo library is played (default build/release);
#   DLL: the DLL to measure (default WINDOWS_BUILD's), e.g. one built from an older commit.
set -euo pipefail
win=${1:-build/win32} linux=${2:-build/release}
dll=${3:-$win/Ombrelin-QRV.dll}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/scripts/wine_env.sh"
wine_setup "$(pe_width "$dll")"
wine_can_run || { echo "no Wine loader for this width" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix/wine WINEDEBUG=-all
root=$(realpath "$linux/demo-root")
wine "$win/qrv-bench-memory.exe" --rss ${QRV_COUNTS:-1,2,4,8,16} "$(wpath "$dll")" "$(wpath "$root")" 2>&1 | grep -v "^[0-9a-f]*:\(err\|fixme\|warn\)" | tr -d '\r'
