#!/usr/bin/env bash
# The DLL's editor in the Windows host's window under Wine, against the Linux build's headless
# drawing of the same program (qrv-snapshot), pixel for pixel: both builds draw with the same kit
# code in SSE single precision, and SetDIBitsToDevice onto the 24-bit screen of Xvfb keeps every
# bit, so no pixel may differ.
#   1. qrv-host.exe --editor: the window as it opens.
#   2. Real X input through xdotool: a drag of 60 pixels up on GLIDE and a wheel notch over the
#      TONE switch; the host's automation log must show the drag as begin, rising values, end, and
#      the wheel as one value, and the screenshot after them must be the Linux drawing with those
#      values (and not the one without).
#   3. qrv-win32-editor-checks.exe under Wine's heap checks: the host closing the editor inside the
#      nested loops of its menus and of a question, keys the editor does not use reaching the host,
#      and a hundred opens and closes.
# The screenshots are kept in LINUX_BUILD/editor-snapshots/wine-*.png.
# Needs DISPLAY (a private X server), xdotool, and WINEPREFIX whose settings name
# LINUX_BUILD/demo-root as the data folder.
# usage: windows_editor.sh WIN32_BUILD LINUX_BUILD
set -euo pipefail
win=$1 linux=$2
here=$(cd "$(dirname "$0")" && pwd)
dll=$win/Ombrelin-QRV.dll
keep=$linux/editor-snapshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$keep"
fail=0
wpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# snapshot OUT.png [qrv-snapshot options]: the Linux build's headless drawing of the same program.
snapshot() {
  local out=$1
  shift
  "$linux/qrv-snapshot" --data-folder "$linux/demo-root" "$@" "$linux/Ombrelin-QRV.so" "$out" >/dev/null
}

# --- 1. the window as it opens ---
out=$(timeout 120 wine "$win/qrv-host.exe" --editor --seconds 1.5 --screenshot "$(wpath "$work/opened.png")" "$dll" \
  2>&1 | tr -d '\r' || true)
snapshot "$work/linux-opened.png"
if grep -q '^editor: shown for .*, closed$' <<<"$out" &&
  python3 "$here/png_compare.py" "$work/opened.png" "$work/linux-opened.png" --pixels 0; then
  echo "the DLL's window under Wine is the Linux build's drawing pixel for pixel"
  cp "$work/opened.png" "$keep/wine-editor.png"
else
  echo "the DLL's window under Wine is not the Linux build's drawing"
  grep -E '^(editor|screenshot)' <<<"$out" || true
  fail=1
fi

# --- 2. a drag on GLIDE (29) and a wheel notch over TONE (7), as real X events ---
glide=(651 133) tone=(193 347)
(timeout 120 wine "$win/qrv-host.exe" --editor --seconds 6 --screenshot "$(wpath "$work/input.png")" \
  --automation-log "$(wpath "$work/automation.txt")" "$dll" >"$work/input.txt" 2>&1 || true) &
run=$!
window=$(timeout 60 xdotool search --sync --name '^qrv-host: ' 2>/dev/null | head -1 || true)
if [ -n "$window" ]; then
  sleep 1.5
  xdotool mousemove --window "$window" "${glide[0]}" "${glide[1]}" mousedown 1
  for step in 10 20 30 40 50 60; do
    sleep 0.1
    xdotool mousemove --window "$window" "${glide[0]}" $((glide[1] - step))
  done
  sleep 0.1
  xdotool mouseup 1
  sleep 0.3
  xdotool mousemove --window "$window" "${tone[0]}" "${tone[1]}" click 4
fi
wait $run
tr -d '\r' <"$work/input.txt" | grep -E '^(automation|editor)' || true
# The log: "begin 29", values of 29 rising to 60/200, "end 29", then 7 automated to 1.
if [ -n "$window" ] && python3 - "$work/automation.txt" <<'PY'
import sys
lines = [l.split() for l in open(sys.argv[1]).read().splitlines()]
print("automation log: " + ", ".join(" ".join(l) for l in lines))
values = [float(l[2]) for l in lines[1:-2] if l[:2] == ["automate", "29"]]
ok = (len(lines) >= 4 and lines[0] == ["begin", "29"] and lines[-2] == ["end", "29"] and
      lines[-1][:2] == ["automate", "7"] and float(lines[-1][2]) == 1.0 and len(values) == len(lines) - 3 and
      values == sorted(values) and abs(values[-1] - 0.3) < 1e-6)
sys.exit(0 if ok else 1)
PY
then
  echo "the drag reached the host as one edit (begin, values, end) and the wheel notch as one value"
else
  echo "the host's automation log does not show the drag and the wheel notch (window ${window:-not found})"
  fail=1
fi
snapshot "$work/linux-input.png" --param '#29=0.3' --param '#7=1'
if python3 "$here/png_compare.py" "$work/input.png" "$work/linux-input.png" --pixels 0 &&
  ! python3 "$here/png_compare.py" "$work/input.png" "$work/linux-opened.png" --pixels 0 >/dev/null; then
  echo "the screenshot after them shows GLIDE at 0.3 and TONE lit, as the Linux build draws them"
  cp "$work/input.png" "$keep/wine-glide-tone.png"
else
  echo "the screenshot after the input is not the Linux build's drawing of GLIDE at 0.3 and TONE lit"
  fail=1
fi

# --- 3. closing inside nested loops, keys for the host, many openings ---
checks=$(WINEDEBUG=-all,warn+heap timeout 300 wine "$win/qrv-win32-editor-checks.exe" "$dll" "$(wpath "$keep")" \
  2>/dev/null | tr -d '\r' || true)
echo "$checks"
if ! grep -Eq '^[1-9][0-9]* passed, 0 failed$' <<<"$checks"; then
  echo "the editor checks did not all pass under Wine"
  fail=1
fi
exit $fail
