#!/usr/bin/env bash
# Checks a Windows DLL, the 32-bit or the 64-bit one (the width is read from the DLL): it exports
# exactly VSTPluginMain and main, needs no DLL beyond the system's, carries the factory bank as its
# "Bank" resource, and, where Wine can run programs of its width (in prefixes of that width: the
# 64-bit programs under Wine's 64-bit loader), shows a host the same properties, parameters and
# programs as the Linux build, passes the checks of the Windows side (registry, wide folder
# listing, UTF-8 paths, playing, chunk; a 64-bit build with its memory above 4 GB), renders a demo
# tune to the Linux build's samples and the golden performance within the tolerance of the
# reference the Linux tests hold it to (and says whether bit for bit); on a private X server, the
# host's Win32 window shows and reads back its test pattern, its --editor shows the DLL's editor
# drawn at its size, and the editor of a probe DLL (tests/win32/EditorProbe.cpp) at the size that
# editor asks for; the GUI kit's Win32 window passes its checks (real messages in, the screen read
# back, many opens and closes); and the DLL's editor passes windows_editor.sh (the Linux build's
# drawing pixel for pixel, real input as automation, closing inside its loops). Screenshots are
# taken once the window's picture has settled; real input goes in once the editor is open.
# The screenshots of the host's test pattern and of the probe's editor stay in WINDOWS_BUILD as
# wine-pattern.png and wine-probe.png, for windows_dlls.sh to hold the widths to each other.
# usage: windows_dll.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
win=$1 linux=$2
dll=$win/Ombrelin-QRV.dll
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"
width=$(pe_width "$dll")
wine_setup "$width"
objdump=$mingw-objdump
# The 32-bit DLL's screenshots are kept in LINUX_BUILD/editor-snapshots, the 64-bit one's in its win64/.
keep=$linux/editor-snapshots
[ "$width" = 64 ] && keep=$keep/win64
fail=0
echo "the $width-bit DLL: $dll"

exports=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR>1 && NF {print $NF}' | sort | tr '\n' ' ')
echo "exports: $exports"
[ "$exports" = "VSTPluginMain main " ] || { echo "the DLL must export exactly VSTPluginMain and main"; fail=1; }

imports=$($objdump -p "$dll" | awk '/DLL Name:/ {print toupper($3)}' | sort | tr '\n' ' ')
echo "imports: $imports"
for name in $imports; do
  case $name in
    KERNEL32.DLL|USER32.DLL|GDI32.DLL|ADVAPI32.DLL|OLE32.DLL|OLEAUT32.DLL|SHELL32.DLL|COMDLG32.DLL|MSVCRT.DLL|MSIMG32.DLL) ;;
    *) echo "the DLL needs $name, which Windows does not bring"; fail=1 ;;
  esac
done

$objdump -h "$dll" | grep -q '\.rsrc' || { echo "the DLL has no resources"; fail=1; }

if wine_can_run; then
  prefix=$(mktemp -d)
  source "$here/window_checks.sh"
  trap 'stop_xvfb; rm -rf "$prefix"' EXIT
  export WINEPREFIX=$prefix WINEDEBUG=-all LANG=C.UTF-8 XDG_CONFIG_HOME=$prefix/config
  unset DISPLAY
  linuxOut=$("$linux/qrv-host" --parameters --programs "$linux/Ombrelin-QRV.so" | grep -v '^file:')
  windowsOut=$(wine "$win/qrv-host.exe" --parameters --programs "$dll" 2>/dev/null | tr -d '\r' | grep -v '^file:' || true)
  if [ -z "$windowsOut" ]; then
    echo "the Windows host printed nothing under Wine"
    fail=1
  elif ! diff <(echo "$linuxOut") <(echo "$windowsOut"); then
    echo "the DLL shows a host other properties than the Linux build"
    fail=1
  else
    echo "under Wine: properties, $(echo "$windowsOut" | grep -c '^ *[0-9]') parameter and program lines equal to the Linux build's"
  fi
  # The Windows side of the platform layer, run for real: the summary line must say every check passed
  # (a program Wine cannot run, such as a 32-bit one under a Wine without its 32-bit half, exits 0).
  work=$(mktemp -d)
  export WINEPREFIX=$prefix/checks  # a registry nobody has touched yet
  checks=$(timeout 300 wine "$win/qrv-win32-checks.exe" "$dll" "$(wpath "$work")" 2>/dev/null | tr -d '\r' || true)
  rm -rf "$work"
  echo "$checks"
  if ! grep -Eq '^[1-9][0-9]* passed, 0 failed$' <<<"$checks"; then
    echo "the Windows checks did not all pass under Wine"
    fail=1
  fi
  # A demo tune through the demo library rendered by both builds, each finding the data folder in
  # its own settings store: the same samples within float rounding (both compute in SSE single
  # precision, so in practice they are identical).
  root=$linux/demo-root
  if [ -d "$root" ]; then
    root=$(realpath "$root")
    source=$(cd "$here/../.." && pwd)
    bash "$source/scripts/make-demo-midi.sh" "$prefix/midi" >/dev/null 2>&1
    tune=$prefix/midi/quayside-jig.mid
    export WINEPREFIX=$prefix/render
    "$linux/qrv-settings" --data-root "$root" >/dev/null  # into XDG_CONFIG_HOME, set above
    wine reg add 'HKCU\Software\Ombrelin\Ombrelin-QRV' /v Brelvox_Data /t REG_EXPAND_SZ \
      /d "$(wpath "$root")" /f >/dev/null 2>&1
    "$linux/qrv-host" --midi "$tune" --out "$prefix/linux.raw" "$linux/Ombrelin-QRV.so" >/dev/null
    wine "$win/qrv-host.exe" --midi "$(wpath "$tune")" --out "$(wpath "$prefix/windows.raw")" "$dll" >/dev/null 2>&1 || true
    if python3 "$here/raw_compare.py" quayside-jig "$prefix/linux.raw" "$prefix/windows.raw"; then
      echo "the tune renders to the same samples on both builds"
    else
      echo "the $width-bit DLL renders other samples than the Linux build"
      fail=1
    fi
  fi
  # The golden performance rendered by the DLL, against the reference the Linux tests use, within the
  # same tolerance; the comparison's summary line tells, not Wine's exit status.
  export WINEPREFIX=$prefix/golden
  source=$(cd "$here/../.." && pwd)
  timeout 300 wine "$win/qrv-golden.exe" --render "$(wpath "$prefix/golden.raw")" "$dll" 2>&1 | tr -d '\r' | grep '^golden' || true
  golden=$("$linux/qrv-golden" --compare "$prefix/golden.raw" "$source/tests/golden/reference.flac" 2>&1 || true)
  echo "$golden" | grep '^golden comparison' || echo "$golden"
  if ! grep -q '^golden comparison: .*: within -100 dB$' <<<"$golden"; then
    echo "the DLL's golden render is not within the tolerance of the reference"
    fail=1
  fi
  # Beside the tolerance, whether it is the Linux build's render bit for bit (both compute in SSE
  # single precision with the same compiler family, so so far it always has been).
  if "$linux/qrv-golden" --render "$prefix/golden-linux.raw" "$linux/Ombrelin-QRV.so" >/dev/null 2>&1 &&
    cmp -s "$prefix/golden.raw" "$prefix/golden-linux.raw"; then
    echo "the golden render is the Linux build's bit for bit"
  else
    echo "note: the golden render differs from the Linux build's (within the tolerance above, if it passed)"
  fi
  # The Win32 window of the host tool: made, idled, read back once its picture has settled; the
  # summary lines tell, not Wine's exit status.
  if start_xvfb; then
    export WINEPREFIX=$prefix
    shot=$prefix/pattern.png
    window=$(timeout 120 wine "$win/qrv-host.exe" --window-test --settled --seconds 60 --screenshot "$(wpath "$shot")" 2>&1 | tr -d '\r' || true)
    echo "$window"
    if ! grep -q '^window test: shown for .*, closed$' <<<"$window" || ! check_test_pattern "$shot"; then
      echo "the Win32 window did not show and read back its test pattern under Wine"
      fail=1
    fi
    cp "$shot" "$win/wine-pattern.png" 2>/dev/null || rm -f "$win/wine-pattern.png"
    # The DLL's editor in the host's Win32 window: shown, drawn at its size, closed cleanly.
    editorShot=$prefix/editor.png
    editor=$(timeout 120 wine "$win/qrv-host.exe" --editor --settled --seconds 60 --screenshot "$(wpath "$editorShot")" "$dll" 2>&1 | tr -d '\r' || true)
    grep '^editor' <<<"$editor" || true
    info=$(python3 "$here/png_info.py" "$editorShot" 2>/dev/null || true)
    if ! grep -q '^editor: shown for .*, closed$' <<<"$editor" || ! grep -qx 'size: 927 x 524' <<<"$info" ||
      [ "$(sed -n 's/^colours: //p' <<<"$info")" -le 16 ]; then
      echo "the Windows host did not show the DLL's editor drawn at 927 x 524: $(tr '\n' ' ' <<<"$info")"
      fail=1
    fi
    # Real mouse clicks into the DLL's window (xdotool through the server): OPTIONS and its item
    # "About" put the about page over the window, as the Linux build draws it (its snapshot in
    # LINUX_BUILD), pixel for pixel (see windows_editor.sh for why no pixel may differ). The prefix
    # gets a data folder first, so that the window opens without the data path dialogue.
    if command -v xdotool >/dev/null; then
      mkdir -p "$prefix/about-root/Brelvox Data/Ombrelin/Ombrelin QRV Data"
      wine reg add 'HKCU\Software\Ombrelin\Ombrelin-QRV' /v Brelvox_Data /t REG_EXPAND_SZ \
        /d "$(wpath "$prefix/about-root")" /f >/dev/null 2>&1 || true
      aboutShot=$prefix/about.png
      (timeout 120 wine "$win/qrv-host.exe" --editor --seconds 8 --screenshot "$(wpath "$aboutShot")" "$dll" \
        >"$prefix/about.txt" 2>&1 || true) &
      hostRun=$!
      # The clicks go in once the editor is open (the tool tells its size) in a window on the screen:
      # the window takes them in their order, the second in the menu's loop.
      hostWindow=""
      if wait_until 90 "the editor to open" grep -qs '^editor size: ' "$prefix/about.txt"; then
        hostWindow=$(timeout 60 xdotool search --sync --onlyvisible --name '^qrv-host: ' 2>/dev/null | head -1 || true)
      fi
      if [ -n "$hostWindow" ]; then
        for point in "819 367" "804 420"; do
          xdotool mousemove --window "$hostWindow" $point click 1
        done
      fi
      wait $hostRun
      if python3 "$here/png_compare.py" "$aboutShot" "$linux/editor-snapshots/about-page.png" --pixels 0; then
        echo "OPTIONS > About shows the about page under Wine"
        mkdir -p "$keep"
        cp "$aboutShot" "$keep/wine-about.png" 2>/dev/null || true
      else
        echo "the about page did not show under Wine after OPTIONS > About (window ${hostWindow:-not found})"
        tr -d '\r' <"$prefix/about.txt" | grep '^editor' || true
        fail=1
      fi
    else
      echo "xdotool is not installed: the options menu was not driven under Wine"
      [ "${CI:-}" = "true" ] && fail=1
    fi
    # An editor in a DLL: the probe's child window in ours, resized when it asks at its first idle.
    probe=$win/qrv-editor-probe.dll
    if [ -e "$probe" ]; then
      shot=$prefix/probe.png
      editor=$(timeout 120 wine "$win/qrv-host.exe" --editor --settled --seconds 60 --screenshot "$(wpath "$shot")" "$probe" 2>&1 | tr -d '\r' || true)
      grep -E '^(editor|screenshot)' <<<"$editor" || true
      if ! grep -q '^editor asked for: 400 x 200$' <<<"$editor" ||
        ! grep -q '^editor: shown for .*, closed$' <<<"$editor" || ! check_test_pattern "$shot"; then
        echo "the Windows host did not show the probe's editor in its window at the size it asked for"
        fail=1
      fi
      cp "$shot" "$win/wine-probe.png" 2>/dev/null || rm -f "$win/wine-probe.png"
    else
      echo "$probe is missing"
      fail=1
    fi
    # The kit's child window, driven by real messages and read back from the screen.
    gui=$(timeout 120 wine "$win/qrv-win32-gui-checks.exe" \
      --font "$(wpath /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf)" \
      --screenshot "$(wpath "$prefix/gui.png")" 2>/dev/null | tr -d '\r' || true)
    echo "$gui"
    if ! grep -Eq '^[1-9][0-9]* passed, 0 failed$' <<<"$gui"; then
      echo "the GUI kit's Win32 window did not pass its checks under Wine"
      fail=1
    fi
    # The editor against the Linux build's drawing, under real input, closed inside its nested
    # loops, opened and closed many times (in the prefix whose settings name the demo library).
    if [ -d "$linux/demo-root" ] && command -v xdotool >/dev/null; then
      WINEPREFIX=$prefix/render bash "$here/windows_editor.sh" "$win" "$linux" || fail=1
      WINEPREFIX=$prefix/render wineserver -k 2>/dev/null || true
    else
      echo "the demo library or xdotool is missing: the editor was not checked against the Linux build"
      [ "${CI:-}" = "true" ] && fail=1
    fi
    wineserver -k 2>/dev/null || true  # ends this prefix's server now, before the prefix goes
    stop_xvfb
    unset DISPLAY
  else
    echo "Xvfb is not installed: the Win32 window was not run"
    [ "${CI:-}" = "true" ] && fail=1
  fi
else
  echo "Wine cannot run $width-bit programs here ($wine_loader is missing): the DLL was not run"
  [ "${CI:-}" = "true" ] && fail=1
fi
echo "the $width-bit DLL's checks took $SECONDS s"
exit $fail
