#!/usr/bin/env bash
# The DLL's editor in the Windows host's window under Wine, against the Linux build's headless
# drawing of the same program (qrv-snapshot), pixel for pixel: both builds draw with the same kit
# code in SSE single precision, and SetDIBitsToDevice onto the 24-bit screen of Xvfb keeps every
# bit, so no pixel may differ.
#   1. qrv-host.exe --editor: the window as it opens, once its picture has settled.
#   2. Real X input through xdotool: a drag of 60 pixels up on GLIDE and a wheel notch over the
#      TONE switch; the host's automation log must show the drag as begin, rising values, end, and
#      the wheel as one value, and the screenshot after them must be the Linux drawing with those
#      values (and not the one without).
#   3. qrv-win32-editor-checks.exe under Wine's heap checks: the host closing the editor inside the
#      nested loops of its menus and of a question, keys the editor does not use reaching the host,
#      and a hundred opens and closes.
# The real input waits for what shows it has been taken: the editor open, each step of the drag and
# the notch in the automation log.
# The screenshots are kept in LINUX_BUILD/editor-snapshots/wine-*.png for the 32-bit DLL and in
# LINUX_BUILD/editor-snapshots/win64/wine-*.png for the 64-bit one.
# Needs DISPLAY (a private X server), xdotool, and WINEPREFIX (of the DLL's width) whose settings
# name LINUX_BUILD/demo-root as the data folder.
# usage: windows_editor.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
win=$1 linux=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
dll=$win/Ombrelin-QRV.dll
width=$(pe_width "$dll")
wine_setup "$width"
keep=$linux/editor-snapshots
[ "$width" = 64 ] && keep=$keep/win64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$keep"
fail=0
# snapshot OUT.png [qrv-snapshot options]: the Linux build's headless drawing of the same program.
snapshot() {
  local out=$1
  shift
  "$linux/qrv-snapshot" --data-folder "$linux/demo-root" "$@" "$linux/Ombrelin-QRV.so" "$out" >/dev/null
}

# --- 1. the window as it opens ---
out=$(timeout 120 wine "$win/qrv-host.exe" --editor --settled --seconds 60 --screenshot "$(wpath "$work/opened.png")" "$dll" \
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
log=$work/automation.txt
(timeout 120 wine "$win/qrv-host.exe" --editor --seconds 6 --screenshot "$(wpath "$work/input.png")" \
  --automation-log "$(wpath "$log")" "$dll" >"$work/input.txt" 2>&1 || true) &
run=$!
# logged N: the automation log holds at least N lines.
logged() { [ "$(wc -l <"$log" 2>/dev/null || echo 0)" -ge "$1" ]; }
window=""
if wait_until 90 "the editor to open" grep -qs '^editor size: ' "$work/input.txt"; then
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^qrv-host: ' 2>/dev/null | head -1 || true)
fi
# Each step goes in once the one before is in the log: the press begins the edit, every 10 pixels
# up the knob takes a new value, the release ends the edit, the notch sets the switch.
if [ -n "$window" ]; then
  xdotool mousemove --window "$window" "${glide[0]}" "${glide[1]}" mousedown 1
  wait_until 30 "the press on GLIDE in the automation log" logged 1 || true
  for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$window" "${glide[0]}" $((glide[1] - 10 * step))
    wait_until 30 "step $step of the drag in the automation log" logged $((1 + step)) || break
  done
  xdotool mouseup 1
  wait_until 30 "the release in the automation log" grep -qs '^end 29' "$log" || true
  xdotool mousemove --window "$window" "${tone[0]}" "${tone[1]}" click 4 || true
  wait_until 30 "the wheel notch in the automation log" grep -qs '^automate 7 ' "$log" || true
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
