# Sourced by the window tests. start_xvfb starts a private X server (Xvfb) on a display number the
# server picks itself (-displayfd, so tests running in parallel never race for one; -noreset, so
# it takes the next client at once when the last one left) and exports DISPLAY; it returns 1 when
# Xvfb is missing or does not come up. stop_xvfb ends it.
# check_test_pattern reads back the screenshot of qrv-host --window-test.
xvfb_pid=""
xvfb_dir=""

start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  xvfb_dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$xvfb_dir/display" >"$xvfb_dir/log" 2>&1 &
  xvfb_pid=$!
  local tries=0
  # The server writes its number and a newline once it takes connections; a loaded machine may
  # take many seconds to start it, so the wait ends early, on the number, and gives up after 60 s.
  until grep -q '^[0-9][0-9]*$' "$xvfb_dir/display" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      cat "$xvfb_dir/log" >&2
      stop_xvfb
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=:$(cat "$xvfb_dir/display")
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  [ -n "$xvfb_dir" ] && rm -rf "$xvfb_dir"
  xvfb_dir=""
}

# The screenshot FILE.png of qrv-host --window-test must be its 400 x 200 pattern of eight bars,
# each read back at its centre in its own colour. Prints the difference and returns 1 otherwise.
check_test_pattern() {
  local bars=(ffffff ffff00 00ffff 00ff00 ff00ff ff0000 0000ff 202020)
  local points=() expected=("size: 400 x 200" "colours: 8") i
  for i in "${!bars[@]}"; do
    points+=("$((i * 50 + 25)),100")
    expected+=("pixel $((i * 50 + 25)),100: ${bars[$i]}")
  done
  diff <(printf '%s\n' "${expected[@]}") \
    <(python3 "$(dirname "${BASH_SOURCE[0]}")/png_info.py" "$1" "${points[@]}" 2>&1)
}
