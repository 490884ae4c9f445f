#!/usr/bin/env bash
# Scans the plug-in with Ardour's own VST scanner and checks what that host reports of it.
# Exit 77 (skipped) when Ardour is not installed, unless CI=true, where it must be.
set -euo pipefail
plugin=$1
scanner=/usr/lib/ardour7/ardour-vst-scanner
if [ ! -x "$scanner" ]; then
  echo "Ardour's scanner is not installed"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
HOME=$work/home XDG_CONFIG_HOME=$work/config LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$plugin"
info=$(cat "$work"/home/.cache/ardour7/vst/*.v2i)
echo "$info"
fail=0
for expected in 'name="Ombrelin-QRV"' 'id="1800491606"' 'category="Instrument"' 'n_inputs="0"' \
  'n_outputs="2"' 'n_midi_inputs="1"' 'n_midi_outputs="0"' 'is_instrument="1"' 'can_process_replace="1"' \
  'has_editor="1"'; do
  if ! grep -qF "$expected" <<<"$info"; then
    echo "Ardour does not report $expected"
    fail=1
  fi
done
exit $fail
