#!/usr/bin/env bash
# Shows editors through qrv-host on a private X server. First the host's own window path: a test
# pattern drawn by a child window on a connection of its own, read back bar by bar. Then the editors
# of plug-ins nobody here wrote (DPF's OpenGL widgets from two makers, LSP's own Cairo toolkit): each
# screenshot must have the size the editor reports and must not be blank. Then a probe whose
# editor is the GUI kit's X11 backend (tests/x11/EditorProbeX11.cpp) must show the test pattern.
# Our plug-in is shown the same way once it declares an editor (until then it must be refused
# cleanly), and worked with a click whose edit the tool logs.
# Exit 77 (skipped) when Xvfb or the third-party plug-ins are missing, unless CI=true.
# usage: editor_windows.sh QRV_HOST OUR_PLUGIN X11_PROBE [FOLDER to keep the screenshots in]
set -euo pipefail
host=$1 ours=$2 probe=$3 keep=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_checks.sh"
skip() {
  echo "$1"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
}
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb || skip "Xvfb is not installed or does not start"
started=$(date +%s%N)
fail=0

# --- the window path: eight bars, each read back at its centre in its own colour ---
out=$("$host" --window-test --settled --seconds 30 --screenshot "$work/pattern.png") || true
echo "$out"
grep -q '^window test: shown for .*, closed$' <<<"$out" || { echo "the window test did not end cleanly"; fail=1; }
check_test_pattern "$work/pattern.png" || { echo "the window test's screenshot is not the pattern it drew"; fail=1; }

# --- editors of other makers' plug-ins, all at once: file and when the screenshot is taken ---
# Once the window's picture has settled (the same for half a second: LSP's toolkit may take a
# second or more for its first full picture), or, for Nekobi, whose picture moves all the time and
# is drawn whole each time, once it holds more than 16 colours; after 30 s at the most.
plugins=(
  "/usr/lib/vst/Nekobi-vst.so --colours 16"
  "/usr/lib/lxvst/DragonflyRoomReverb-vst.so --settled"
  "/usr/lib/vst/lsp-plugins/comp-delay-mono.so --settled"
)
for entry in "${plugins[@]}"; do
  [ -e "${entry%% *}" ] || skip "${entry%% *} is missing (scripts/install-deps.sh installs it)"
done
# Runs the editor of a plug-in into $work/NAME.{txt,png,rc}, on a server of its own when asked:
# a screenshot reads what the screen shows, so no other window may cover this one.
show() {
  local name=$1 plugin=$2 until=$3 own=${4:-}
  local rc=0
  [ -z "$own" ] || start_xvfb || { echo "Xvfb does not start" >"$work/$name.txt"; echo 1 >"$work/$name.rc"; return; }
  # Under LeakSanitizer, what other makers' libraries leave behind is theirs to mend, not ours.
  local asan=${ASAN_OPTIONS:-}
  [ "$name" = ours ] || [ "$name" = probe ] || asan=$asan${asan:+:}detect_leaks=0
  ASAN_OPTIONS=$asan timeout 60 "$host" --editor $until --seconds 30 --screenshot "$work/$name.png" "$plugin" \
    >"$work/$name.txt" 2>&1 || rc=$?
  echo $rc >"$work/$name.rc"
  [ -z "$own" ] || stop_xvfb
}
# Checks one run: exit status, clean close, a screenshot of the editor's size with more than a few
# colours (more than 16, or than the second argument).
check() {
  local name=$1 fewest=${2:-16} out rc size info
  out=$(cat "$work/$name.txt") rc=$(cat "$work/$name.rc")
  grep -E '^(editor|screenshot)' <<<"$out" | sed "s|^|$name: |"
  grep -q '^screenshot: taken once the picture' <<<"$out" ||
    echo "$name: the screenshot was taken when the time was up, not on the picture it waited for"
  if [ "$rc" != 0 ] || ! grep -q '^editor: shown for .*, closed$' <<<"$out"; then
    echo "$name: the editor run did not end cleanly (exit status $rc)"
    grep -v '^[a-zA-Z ]*:' <<<"$out" | head -20
    return 1
  fi
  size=$(grep -E '^editor size( at the screenshot)?: ' <<<"$out" | tail -1 | sed 's/.*: //')
  info=$(python3 "$here/png_info.py" "$work/$name.png")
  if ! grep -qx "size: $size" <<<"$info"; then
    echo "$name: the screenshot is not of the editor's size $size: $(head -1 <<<"$info")"
    return 1
  fi
  if [ "$(sed -n 's/^colours: //p' <<<"$info")" -le "$fewest" ]; then
    echo "$name: the screenshot is blank or nearly so: $(tail -1 <<<"$info")"
    return 1
  fi
  [ -z "$keep" ] || cp "$work/$name.png" "$keep/"
}
runs=()
for entry in "${plugins[@]}"; do
  read -r plugin until <<<"$entry"
  name=$(basename "$plugin" .so)
  (show "$name" "$plugin" "$until" own) &
  runs+=($!)
done
wait "${runs[@]}"
[ -z "$keep" ] || mkdir -p "$keep"
# A toolkit whose picture stood still before it was whole (a loaded machine draws slowly) gets
# another run, alone, before it counts as a failure.
for entry in "${plugins[@]}"; do
  read -r plugin until <<<"$entry"
  name=$(basename "$plugin" .so)
  if ! check "$name"; then
    echo "$name: shown once more, alone"
    show "$name" "$plugin" "$until" own
    check "$name" || fail=1
  fi
done

# --- the kit's X11 backend as a plug-in's editor: the pattern it draws, read back by the host ---
show probe "$probe" --settled
if check probe 7; then
  check_test_pattern "$work/probe.png" || { echo "probe: the kit's window does not show what it drew"; fail=1; }
else
  fail=1
fi

# Our window in the tool, worked with the mouse: a click on the mono mode button must be in the
# automation log as it comes, with the begin and the end of the edit; the tool then ends on SIGTERM,
# closing the editor, and its screenshot must be what qrv-snapshot draws for the new mode. A data
# folder of its own (an empty one, so that no message box covers the window) keeps the data path
# dialogue away and the user's settings untouched.
worked() {
  local tools config=$work/config log=$work/edits.txt out=$work/worked.txt pid tries=0 window mode
  tools=$(dirname "$host")
  command -v xdotool >/dev/null || { echo "worked: xdotool is missing (scripts/install-deps.sh installs it)"; return 1; }
  mkdir -p "$config" "$work/root/Brelvox Data/Ombrelin/Ombrelin QRV Data"
  XDG_CONFIG_HOME=$config "$tools/qrv-settings" --data-root "$work/root" >/dev/null
  XDG_CONFIG_HOME=$config "$host" --editor --automation-log "$log" --screenshot "$work/worked.png" "$ours" \
    >"$out" 2>&1 &
  pid=$!
  # The editor is open once the tool tells its size; the click then goes to the tool's window.
  until grep -q '^editor size: ' "$out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
      echo "worked: the editor did not open"; cat "$out"; kill $pid 2>/dev/null; return 1
    fi
    sleep 0.1
  done
  window=$(xdotool search --sync --name '^qrv-host: ' | head -1)
  xdotool mousemove --window "$window" 121 131 click 1
  tries=0
  until grep -qx 'end 3' "$log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ]; then
      echo "worked: the click did not reach the host"; cat "$log"; kill $pid; return 1
    fi
    sleep 0.1
  done
  kill -TERM $pid
  wait $pid || { echo "worked: the tool failed"; cat "$out"; return 1; }
  grep '^editor' "$out" | sed 's/^/worked: /'
  grep -q '^editor: shown for .*, closed on a signal$' "$out" || { echo "worked: no clean close on the signal"; return 1; }
  sed 's/^/worked: /' "$log"
  mode=$(sed -n 's/^automate 3 //p' "$log")
  if ! diff <(printf 'begin 3\nautomate 3 %s\nend 3\n' "$mode") "$log" >/dev/null || [ -z "$mode" ]; then
    echo "worked: the log is not the begin, the automation and the end of one edit of the mono mode"
    return 1
  fi
  XDG_CONFIG_HOME=$config "$tools/qrv-snapshot" --data-folder "$work/root" --param "#3=$mode" "$ours" \
    "$work/worked-headless.png" >/dev/null 2>&1
  python3 "$here/png_compare.py" "$work/worked.png" "$work/worked-headless.png" --pixels 0 | sed 's/^/worked: /' ||
    { echo "worked: the screenshot is not the window with the next mode"; return 1; }
  [ -z "$keep" ] || cp "$work/worked.png" "$work/worked-headless.png" "$keep/"
}

# --- our own plug-in: shown like the others once it declares an editor, refused cleanly before ---
if "$host" "$ours" | grep -q '^flags: .*HasEditor'; then
  show ours "$ours" --settled
  check ours || fail=1
  worked || fail=1
else
  rc=0
  out=$("$host" --editor --screenshot "$work/ours.png" "$ours" 2>&1) || rc=$?
  grep '^editor' <<<"$out" | sed 's/^/ours: /'
  if [ $rc != 3 ] || ! grep -q '^editor: none ' <<<"$out" || [ -e "$work/ours.png" ]; then
    echo "ours: a plug-in without an editor must be refused with exit status 3, got $rc"
    fail=1
  fi
fi
echo "took $((($(date +%s%N) - started) / 1000000)) ms"
exit $fail
