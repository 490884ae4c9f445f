#!/usr/bin/env bash
# Runs windows_dll.sh for each Windows build side by side (each in Wine prefixes and on an X server
# of its own), then prints their reports one after the other. The instruments are held to each
# other too: the host tool of every width must read back the same test pattern and the same probe
# editor, pixel for pixel, as the first one does, before what it sees of its DLL counts.
# usage: windows_dlls.sh LINUX_BUILD WINDOWS_BUILD...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$1
shift
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
builds=("$@")
for i in "${!builds[@]}"; do
  rm -f "${builds[$i]}/wine-pattern.png" "${builds[$i]}/wine-probe.png"
  bash "$here/windows_dll.sh" "${builds[$i]}" "$linux" >"$logs/$i.txt" 2>&1 &
  pids+=($!)
done
fail=0
for i in "${!builds[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  echo "=== ${builds[$i]} ==="
  cat "$logs/$i.txt"
  [ $status -eq 0 ] || { echo "=== ${builds[$i]}: FAILED"; fail=1; }
done
first=${builds[0]}
for build in "${builds[@]:1}"; do
  for shot in wine-pattern.png wine-probe.png; do
    if [ -e "$first/$shot" ] && [ -e "$build/$shot" ]; then
      if python3 "$here/png_compare.py" "$build/$shot" "$first/$shot" --pixels 0 >/dev/null; then
        echo "$build's host reads back $shot as $first's does, pixel for pixel"
      else
        echo "$build's host reads back $shot other than $first's does"
        fail=1
      fi
    elif command -v Xvfb >/dev/null && command -v wine >/dev/null; then
      echo "$shot is missing in $first or $build: the hosts were not held to each other"
      fail=1
    fi
  done
done
exit $fail
