#!/usr/bin/env bash
# Installs the release bundles of scripts/package.sh as a user does, by their INSTALL texts, and
# plays what was installed.
#   Linux: the tar.gz unpacked into an empty home; the INSTALL text's commands (its lines "$ ...")
#   run there one by one in a login's bare environment; then the render that text asks for must be the
#   one the build makes from the demo library, Ardour's scanner must see the installed plug-in, and
#   Ardour must play a tune through it on the installed library (ardour_scan.sh, ardour_render.sh).
#   Windows: the zip unpacked into a fresh 64-bit Wine prefix; its INSTALL text's commands (its
#   lines "> ...") run by Wine's cmd in the unpacked folder; the installed DLL's editor opened in the
#   Windows host tool on a private X server, where real input (xdotool) clicks into the data path
#   dialogue, selects all, types the folder the text names and clicks OK; the path must be in the
#   registry, and a tune rendered by the installed DLL (with nothing but that setting) must be the
#   Linux build's rendering of the demo library.
# Exit 77 (skipped) when Wine, Xvfb or xdotool is missing, unless CI=true, where they must be.
# usage: bundle_install.sh DIST LINUX_BUILD WIN64_BUILD
set -euo pipefail
dist=$(realpath "$1") linux=$(realpath "$2") win=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
version=$(head -n 1 "$source/VERSION")
work=$(mktemp -d)
source "$here/wine_env.sh"
source "$here/window_checks.sh"
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
for sums in "$dist"/*.sha256; do
  (cd "$dist" && sha256sum --quiet -c "$(basename "$sums")") || { echo "$sums does not hold"; fail=1; }
done

# --- Linux ---
home=$work/home
mkdir -p "$home/Downloads"
tar -xzf "$dist/Ombrelin-QRV-$version-linux-x86_64.tar.gz" -C "$home/Downloads"
folder=$home/Downloads/Ombrelin-QRV-$version-linux-x86_64
sed -n 's/^ *\$ //p' "$folder/INSTALL.txt" >"$work/linux-steps.sh"
[ -s "$work/linux-steps.sh" ] || { echo "the Linux INSTALL text has no commands"; exit 1; }
echo "the Linux INSTALL text's commands:"
cat "$work/linux-steps.sh"
(cd "$folder" && env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 bash -e "$work/linux-steps.sh") \
  >"$work/linux-steps.txt" 2>&1 || { cat "$work/linux-steps.txt"; echo "the Linux INSTALL steps failed"; exit 1; }
plugin=$home/.vst/Ombrelin-QRV.so
library=$home/.local/share/Ombrelin/Demo
song=$(sed -n 's/.*"Demo Songs\/\([^"]*\)\.mid".*/\1/p' "$work/linux-steps.sh" | head -n 1)
# The README gives the same command for a first sound without a DAW.
render=$(grep '^bin/qrv-render ' "$work/linux-steps.sh")
grep -qxF "$render" "$source/README.md" || { echo "the README does not give the INSTALL text's render: $render"; fail=1; }
# The render the text asks for found the library through the settings the text wrote: it is the
# build's own rendering of the demo library, sample for sample.
"$linux/qrv-render" --quiet --program 2 --data-folder "$linux/demo-root" "$linux/Ombrelin-QRV.so" \
  "$folder/Demo Songs/$song.mid" "$work/reference.wav"
# (The samples, not the header, whose PEAK chunk libsndfile dates.)
samples() { python3 -c 'import sys; a, b = (open(p, "rb").read() for p in sys.argv[1:])
sys.exit(0 if a[a.index(b"data"):] == b[b.index(b"data"):] else 1)' "$@"; }
if [ -s "$folder/$song.wav" ] && samples "$folder/$song.wav" "$work/reference.wav"; then
  echo "Linux: installed as INSTALL.txt says, \"$song\" plays the installed library as the build does"
else
  echo "Linux: the installed plug-in's rendering of \"$song\" is not the build's rendering of the demo library"
  fail=1
fi
# Ardour's checks exit 77 when Ardour is missing (outside CI, where it must be there).
status=0
bash "$here/ardour_scan.sh" "$plugin" >"$work/scan.txt" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  cat "$work/scan.txt"
  [ $status -eq 77 ] || { echo "Linux: Ardour does not see the installed plug-in as it should"; fail=1; }
fi
status=0
bash "$here/ardour_render.sh" "$plugin" "$folder/bin/qrv-render" "$folder/bin/qrv-settings" \
  "$linux/qrv-wavcompare" "$linux/tests/qrv-ardour-player" "$library" >"$work/ardour.txt" 2>&1 || status=$?
if [ $status -eq 0 ]; then
  echo "Linux: Ardour scans the installed plug-in and plays a tune on the installed library"
elif [ $status -eq 77 ]; then
  cat "$work/ardour.txt"
else
  cat "$work/ardour.txt"
  echo "Linux: Ardour did not play the installed plug-in as the bundle's qrv-render does"
  fail=1
fi
rm -rf "$home"

# --- Windows ---
skip() {
  echo "$1: the Windows bundle was not installed"
  [ "${CI:-}" = "true" ] && exit 1
  exit $((fail ? 1 : 77))
}
wine_setup 64
wine_can_run || skip "Wine cannot run 64-bit programs here"
command -v xdotool >/dev/null || skip "xdotool is not installed"
start_xvfb || skip "Xvfb does not start"
export WINEPREFIX=$work/wine WINEDEBUG=-all LANG=C.UTF-8 XDG_CONFIG_HOME=$work/wine-config
wineboot -i >/dev/null 2>&1 || true
downloads=$WINEPREFIX/drive_c/Downloads
mkdir -p "$downloads"
python3 -m zipfile -e "$dist/Ombrelin-QRV-$version-windows.zip" "$downloads"
folder=$downloads/Ombrelin-QRV-$version-windows
tr -d '\r' <"$folder/INSTALL.txt" >"$work/INSTALL-windows.txt"
sed -n 's/^ *> //p' "$work/INSTALL-windows.txt" >"$work/windows-steps.txt"
[ -s "$work/windows-steps.txt" ] || { echo "the Windows INSTALL text has no commands"; exit 1; }
echo "the Windows INSTALL text's commands, in Wine's command prompt:"
# The steps as typed into a command prompt opened in the unpacked folder: a batch file, which cmd
# reads as it reads what is typed (Wine's own command line would quote the quotes). mkdir may say that
# a folder is there (as the text says), so the steps' results are not asked for: what they made is.
{ printf 'cd /d "%s"\r\n' "$(wpath "$folder")"; sed 's/$/\r/' "$work/windows-steps.txt"; } >"$WINEPREFIX/drive_c/steps.bat"
wine cmd /c 'C:\steps.bat' </dev/null 2>&1 | tr -d '\r' | grep -v -e '^$' -e '^Demo Library\\' || true
dll='C:\Program Files\VstPlugins\Ombrelin-QRV.dll'
installed=$WINEPREFIX/drive_c/Program\ Files/VstPlugins/Ombrelin-QRV.dll
cmp -s "$installed" "$folder/64-bit/Ombrelin-QRV.dll" || { echo "Windows: the 64-bit DLL was not copied"; fail=1; }
cmp -s "$WINEPREFIX/drive_c/Program Files (x86)/VstPlugins/Ombrelin-QRV.dll" "$folder/32-bit/Ombrelin-QRV.dll" ||
  { echo "Windows: the 32-bit DLL was not copied"; fail=1; }
# The folder the text says to type: its line that is a path alone.
path=$(sed -n 's/^ \{4,\}\([A-Z]:\\[^>]*\)$/\1/p' "$work/INSTALL-windows.txt" | head -n 1)
[ -n "$path" ] || { echo "the Windows INSTALL text names no folder to type"; exit 1; }
unixPath=$(winepath -u "$path" 2>/dev/null | tr -d '\r')
[ -d "$unixPath/Brelvox Data/Ombrelin/Ombrelin QRV Data/01-Sitar" ] ||
  { echo "Windows: the library is not in $path"; fail=1; }

# The data path dialogue, with real input: the field (its middle), select all, the path, then OK.
log=$work/editor.txt
(timeout 150 wine "$win/qrv-host.exe" --editor --seconds 120 "$dll" >"$log" 2>&1 || true) &
run=$!
stored() { wine reg query 'HKCU\Software\Ombrelin\Ombrelin-QRV' /v Brelvox_Data 2>/dev/null | tr -d '\r' | grep -qF "$path"; }
window=""
if wait_until 90 "the editor to open" grep -qs '^editor size: ' "$log"; then
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^qrv-host: ' 2>/dev/null | head -1 || true)
fi
if [ -n "$window" ]; then
  xdotool mousemove --window "$window" 463 262 click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 30 "$path"
  sleep 0.5
  xdotool mousemove --window "$window" 463 312 click 1
  wait_until 60 "the path in the registry" stored || true
fi
wineserver -k 2>/dev/null || true  # ends the host with its editor once the setting is in
wait $run || true
if stored; then
  echo "Windows: the data path dialogue took the typed path into the registry"
else
  echo "Windows: the data path typed into the dialogue is not in the registry (window ${window:-not found})"
  tr -d '\r' <"$log" | grep '^editor' || true
  fail=1
fi

# A tune through the installed DLL, which finds the library by that setting alone, against the Linux
# build on the demo library: the same samples within float rounding.
tune=$(wpath "$folder/Demo Songs/$song.mid")
timeout 300 wine "$win/qrv-host.exe" --midi "$tune" --out "$(wpath "$work/windows.raw")" "$dll" >/dev/null 2>&1 || true
XDG_CONFIG_HOME=$work/linux-config "$linux/qrv-settings" --data-root "$linux/demo-root" >/dev/null
XDG_CONFIG_HOME=$work/linux-config "$linux/qrv-host" --midi "$folder/Demo Songs/$song.mid" --out "$work/linux.raw" \
  "$linux/Ombrelin-QRV.so" >/dev/null
if python3 "$here/raw_compare.py" "$song" "$work/linux.raw" "$work/windows.raw"; then
  echo "Windows: installed as INSTALL.txt says, the DLL plays the installed library as the Linux build does"
else
  echo "Windows: the installed DLL does not play the installed library as the Linux build does"
  fail=1
fi
exit $fail
