#!/usr/bin/env bash
# Renders a MIDI file through the plug-in inside Ardour (headless: its own scanner, a Lua-built
# session with a MIDI track, and its exporter) and through our renderer, and checks that both
# renderings agree. The plug-in inside Ardour finds the sound library through a settings file in
# the private home Ardour runs with.
# usage: ardour_render.sh PLUGIN.so QRV_RENDER QRV_SETTINGS QRV_WAVCOMPARE DATA_ROOT ARDOUR_TOOLS
# Exit 77 (skipped) without Ardour or the shared Ardour tools, unless CI=true.
set -euo pipefail
plugin=$(realpath "$1") render=$(realpath "$2") settings=$(realpath "$3") compare=$(realpath "$4")
root=$(realpath "$5") tools=$(realpath "$6")
skip() {
  echo "$1"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
}
command -v ardour7-lua >/dev/null || skip "Ardour is not installed"
[ -x /usr/lib/ardour7/ardour-vst-scanner ] || skip "Ardour's scanner is not installed"
[ -f "$tools/build.lua" ] || skip "the Ardour tools are not at $tools"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config LXVST_PATH=$(dirname "$plugin")
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
"$settings" --data-root "$root" >/dev/null

python3 "$tools/mkmid.py" "$work/in.mid"
seconds=6
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f "$plugin" >/dev/null
"$tools/make_player.sh" "$work/in.mid" 48000 >"$XDG_CONFIG_HOME/ardour7/scripts/smfplay.lua"
SESS_DIR=$work/S SESS_NAME=S PLUGIN="Ombrelin-QRV" SECONDS_LEN=$seconds ardour7-lua "$tools/build.lua" >"$work/lua.log" 2>&1 || { cat "$work/lua.log"; exit 1; }
sed -i 's/name="range1" \(.*\)flags="IsRangeMarker"/name="session" \1flags="IsSessionRange"/' "$work/S/S.ardour"
ardour7-export -o "$work/ardour.wav" "$work/S" S >/dev/null 2>&1
test -s "$work/ardour.wav"

"$render" --quiet --rate 48000 --tail 2 --data-folder "$root" "$plugin" "$work/in.mid" "$work/ours.wav"
sox "$work/ardour.wav" -n stat 2>&1 | grep -E 'RMS +amplitude|Maximum amplitude' || true
"$compare" "$work/ours.wav" "$work/ardour.wav"
