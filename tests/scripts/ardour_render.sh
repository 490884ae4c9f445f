#!/usr/bin/env bash
# Renders a MIDI file through the plug-in inside Ardour (headless: its own scanner, a Lua-built
# session with a MIDI track, and its exporter) and through our renderer, and checks that both
# renderings agree. The plug-in inside Ardour finds the sound library through a settings file in
# the private home Ardour runs with.
# usage: ardour_render.sh PLUGIN.so QRV_RENDER QRV_SETTINGS QRV_WAVCOMPARE QRV_ARDOUR_PLAYER DATA_ROOT
# Exit 77 (skipped) without Ardour, unless CI=true.
set -euo pipefail
plugin=$(realpath "$1") render=$(realpath "$2") settings=$(realpath "$3") compare=$(realpath "$4")
player=$(realpath "$5") root=$(realpath "$6")
here=$(cd "$(dirname "$0")/../ardour" && pwd)
skip() {
  echo "$1"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
}
command -v ardour7-lua >/dev/null || skip "Ardour is not installed"
command -v ardour7-export >/dev/null || skip "Ardour's exporter is not installed"
[ -x /usr/lib/ardour7/ardour-vst-scanner ] || skip "Ardour's scanner is not installed"

rate=48000 seconds=6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ardour's headless tools now and then fail by themselves on a loaded machine, whatever plug-in
# they hold (another maker's synth does the same): the session tool registers a track's port twice
# and aborts, the exporter crashes on a double free as it starts, a tool never ends. So each of
# Ardour's steps has a time limit and three attempts, and every failed attempt's log is shown; our
# own steps run once. attempt NAME LOG RESET COMMAND...: RESET is run before each attempt.
attempt() {
  local name=$1 log=$2 reset=$3 status
  shift 3
  for try in 1 2 3; do
    eval "$reset"
    timeout -k 10 150 "$@" >"$log" 2>&1 && return 0
    status=$?
    echo "Ardour's $name failed (attempt $try, status $status):"
    tail -n 20 "$log"
  done
  return 1
}
# Ardour keeps its scan cache and script path in the home folder: a fresh one for each run.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LXVST_PATH=$(dirname "$plugin")
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
"$settings" --data-root "$root" >/dev/null

"$player" --tune "$work/in.mid"
# The session tool only reads the scanner's cache, so the plug-in is scanned first. The cache is
# stamped in whole seconds and taken as older than a plug-in written in the same second (one just
# installed): the scan waits for that second to pass.
while [ "$(stat -c %Y "$plugin")" -ge "$(date +%s)" ]; do sleep 0.1; done
attempt scanner "$work/scan.log" : env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$plugin"
"$player" "$work/in.mid" "$rate" >"$XDG_CONFIG_HOME/ardour7/scripts/smfplay.lua"
attempt "session tool" "$work/lua.log" 'rm -rf "$work/S"' env SESSION_DIR="$work/S" SESSION_NAME=S \
  PLUGIN="Ombrelin-QRV" LENGTH=$seconds RATE=$rate ardour7-lua "$here/session.lua"
sed -i 's/name="range1" \(.*\)flags="IsRangeMarker"/name="session" \1flags="IsSessionRange"/' "$work/S/S.ardour"
grep -q 'flags="IsSessionRange"' "$work/S/S.ardour" || { echo "the session has no range to export"; exit 1; }
attempt exporter "$work/export.log" 'rm -f "$work/ardour.wav"' ardour7-export -o "$work/ardour.wav" "$work/S" S
test -s "$work/ardour.wav"

"$render" --quiet --rate "$rate" --tail 2 --data-folder "$root" "$plugin" "$work/in.mid" "$work/ours.wav"
sox "$work/ardour.wav" -n stat 2>&1 | grep -E 'RMS +amplitude|Maximum amplitude' || true
"$compare" "$work/ours.wav" "$work/ardour.wav"
