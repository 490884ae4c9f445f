#!/usr/bin/env bash
# What Ardour records and plays back for a whole-number parameter chosen in the editor: Ardour's
# headless session tool rolls a session whose track holds the instrument inside qrv-automation-probe,
# with that parameter's automation set to Touch; 1.5 s into the roll the probe chooses "Medium" (code
# 4) in the editor's Pitch Deviation menu; the roll ends, the automation is set to Play and the
# session rolls again from the start. Ardour keeps every parameter's automation within 0 ... 1, so a
# lane would hold the code as 1 ("None") and play that back; the instrument tells Ardour that such
# codes cannot be automated, and the code chosen must stay 4 through both rolls.
# usage: ardour_automation.sh PLUGIN.so PROBE.so QRV_SETTINGS
# Exit 77 (skipped) without Ardour, unless CI=true.
set -euo pipefail
plugin=$(realpath "$1") probe=$(realpath "$2") settings=$(realpath "$3")
here=$(cd "$(dirname "$0")/../ardour" && pwd)
skip() {
  echo "$1"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
}
command -v ardour7-lua >/dev/null || skip "Ardour is not installed"
[ -x /usr/lib/ardour7/ardour-vst-scanner ] || skip "Ardour's scanner is not installed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LXVST_PATH=$(dirname "$probe")
mkdir -p "$XDG_CONFIG_HOME" "$work/root/Brelvox Data/Ombrelin/Ombrelin QRV Data"
"$settings" --data-root "$work/root" >/dev/null
export QRV_PROBE_INNER=$plugin QRV_PROBE_LOG=$work/probe.log QRV_PROBE_EDIT="menu 25 4 1.5"
index=25 code=4

# Ardour's headless tools now and then fail by themselves on a loaded machine (a port registered
# twice, a crash as they start): three attempts, each failure's log shown.
ran=0
for try in 1 2 3; do
  rm -rf "$work/S" "$work/probe.log" "$HOME/.cache"
  if timeout -k 10 60 env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$probe" \
      >"$work/scan.log" 2>&1 &&
    (cd "$work" && timeout -k 10 150 env SESSION_DIR="$work/S" SESSION_NAME=S PLUGIN="Ombrelin-QRV" INDEX=$index \
      RATE=48000 ROLL=3 MODE=Touch ardour7-lua "$here/automation.lua" >"$work/lua.log" 2>&1) &&
    grep -q '^after playback' "$work/lua.log"; then
    ran=1
    break
  fi
  echo "Ardour's session tool failed (attempt $try):"
  tail -n 20 "$work/scan.log" "$work/lua.log" 2>/dev/null || true
done
[ $ran -eq 1 ] || { echo "Ardour's session tool failed three times"; exit 1; }
grep -E '^(control|before|recording|after|recorded|playing)' "$work/lua.log" || true
cat "$work/probe.log"

fail=0
grep -q "edit in the menu $index $code, reads $code" "$work/probe.log" ||
  { echo "the probe's choice in the menu did not set the code $code"; fail=1; }
# Nothing Ardour sends after the choice may make it another code.
if sed -n "/edit in the menu/,\$p" "$work/probe.log" | grep -E "host $index " | grep -vq "reads $code\$"; then
  echo "Ardour played another code back after the choice"
  fail=1
fi
grep -q "^after playback: control $code\$" "$work/lua.log" || { echo "Ardour's control does not hold the code $code"; fail=1; }
[ $fail -eq 0 ] && echo "the code chosen in the editor stays $code through recording and playback in Touch mode"
exit $fail
