#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs them for a bounded time.
#
# Usage: run_fuzz.sh build WORK                 builds every target into WORK/build
#        run_fuzz.sh run TARGET SECONDS WORK    runs one built target (QUORsnd, Chunk, BankFile,
#                                               Scale, Scala, Mapping, SysEx, Settings, Midi) for SECONDS
#        run_fuzz.sh [SECONDS] [WORK]           builds, then runs every target in turn (default 60 s
#                                               each; without WORK a temporary folder, removed
#                                               unless a run fails)
# WORK keeps the build, each target's corpus, log and any failing input, so a corpus grows from run
# to run. The inputs in tests/fuzz/regressions/TARGET (what earlier runs found) are run first, every
# time. Fails on any crash, hang, leak, sanitizer report or broken invariant. Exit 77 (skipped) when
# clang++ is not installed, unless CI=true, where it must be.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${QRV_FUZZ_CXX:-clang++}
targets=(QUORsnd Chunk BankFile Scale Scala Mapping SysEx Settings Midi)

need_clang() {
  if ! command -v "$cxx" >/dev/null; then
    echo "$cxx is not installed"
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
}

build() {
  local work=$1
  need_clang
  mkdir -p "$work"
  # The preset fuzz of CMakePresets.json, in the work folder; with CI=true warnings are errors.
  local ci=()
  [ "${CI:-}" = "true" ] && ci=(-DQRV_WERROR=ON)
  cmake -S "$root" --preset fuzz -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" "${ci[@]}" \
    >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log"
    echo "configuring the fuzz build failed; log $work/configure.log"
    exit 1
  }
  cmake --build "$work/build" --target fuzz-targets >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log"
    echo "building the fuzz targets failed; log $work/build.log"
    exit 1
  }
}

run() {
  local target=$1 seconds=$2 work=$3
  need_clang
  local binary="$work/build/tests/fuzz/fuzz-$target"
  [ -x "$binary" ] || { echo "fuzz-$target is not built: run_fuzz.sh build $work"; exit 1; }
  local dir="$work/$target"
  rm -rf "$dir/seeds" "$dir/tmp"
  mkdir -p "$dir/corpus" "$dir/seeds" "$dir/artifacts" "$dir/tmp"
  local regressions="$root/tests/fuzz/regressions/$target"
  local corpora=("$dir/corpus" "$dir/seeds")
  [ -d "$regressions" ] && corpora+=("$regressions")
  local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=2
    -artifact_prefix="$dir/artifacts/" -print_final_stats=1)
  case $target in
    QUORsnd)
      "$work/build/tests/fuzz/fuzz-QUORsnd-seeds" "$dir/seeds" >"$dir/seeds.log" 2>&1 || {
        tail -n 25 "$dir/seeds.log"
        echo "fuzz-QUORsnd-seeds failed while writing the seeds; log $dir/seeds.log"
        exit 1
      }
      printf 'tag="chnk"\n' >"$dir/dict"
      options+=(-max_len=16384 -dict="$dir/dict") ;;
    Chunk)
      printf 'magic="QRVc"\n' >"$dir/dict"
      options+=(-max_len=39500 -dict="$dir/dict") ;;
    BankFile) options+=(-max_len=39500) ;;
    Scale) options+=(-max_len=4096) ;;
    Scala)
      printf '%s\x0a' 'comment="\x0a!"' 'ratio="3/2\x0a"' 'cents="701.955\x0a"' 'count="\x0a12\x0a"' >"$dir/dict"
      options+=(-max_len=4096 -dict="$dir/dict") ;;
    Mapping)
      printf '%s\x0a' 'unmapped="\x0ax\x0a"' 'key="\x0a127\x0a"' 'hz="\x0a440.0\x0a"' 'comment="\x0a!"' >"$dir/dict"
      options+=(-max_len=4096 -dict="$dir/dict") ;;
    SysEx)
      printf '%s\x0a' 'nonRealTime="\xf0\x7e\x7f\x08"' 'realTime="\xf0\x7f\x7f\x08"' 'end="\xf7"' >"$dir/dict"
      options+=(-max_len=1024 -dict="$dir/dict") ;;
    Settings)
      printf '%s\n' 'a="dword:"' 'b="\"Brelvox_Data\"="' 'c="\"MidiCC-"' 'd="[HKEY_CURRENT_USER\\Software\\Ombrelin\\Ombrelin-QRV]"' \
        'e="Windows Registry Editor Version 5.00"' >"$dir/dict"
      options+=(-max_len=8192 -dict="$dir/dict") ;;
    Midi)
      printf '%s\n' 'note="\x00\x90"' 'render="\x01\x00"' 'allOff="\x00\xb0\x7b"' >"$dir/dict"
      options+=(-max_len=4096 -timeout=30 -dict="$dir/dict") ;;
    *) echo "no fuzz target $target"; exit 2 ;;
  esac
  # The plug-in targets write their own seeds when asked, in a run of their own that may fail too: its
  # input goes with the others into the artefacts, its output into a log of its own.
  if [ "$target" != QUORsnd ]; then
    local seeding=0
    TMPDIR="$dir/tmp" QRV_FUZZ_SEEDS="$dir/seeds" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$binary" -runs=0 -artifact_prefix="$dir/artifacts/" >"$dir/seeds.log" 2>&1 || seeding=$?
    if [ $seeding != 0 ]; then
      tail -n 25 "$dir/seeds.log"
      echo "fuzz-$target failed while writing its seeds (exit code $seeding); log $dir/seeds.log, input in $dir/artifacts"
      exit 1
    fi
  fi

  # stderr of the target (its own messages) is closed; libFuzzer and the sanitizers report on a copy
  # of it, which goes to the log.
  local rc=0
  TMPDIR="$dir/tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" "${options[@]}" "${corpora[@]}" >"$dir/fuzz.log" 2>&1 || rc=$?
  tail -n 25 "$dir/fuzz.log"
  if [ $rc != 0 ] || grep -qE 'ERROR: |runtime error:|SUMMARY: ' "$dir/fuzz.log"; then
    echo "fuzz-$target found a fault (exit code $rc); the input is in $dir/artifacts"
    exit 1
  fi
  echo "fuzz-$target: no fault in $seconds s"
}

case ${1:-} in
  build) build "$2" ;;
  run) run "$2" "$3" "$4" ;;
  *)
    seconds=${1:-60}
    if [ $# -ge 2 ]; then work=$2; keep=1; else work=$(mktemp -d); keep=0; fi
    finish() {
      local rc=$?
      if [ $keep = 0 ] && [ $rc = 0 ]; then rm -rf "$work"; fi
      [ $rc = 0 ] || echo "fuzz run failed; build, logs and inputs are in $work"
    }
    trap finish EXIT
    build "$work"
    for target in "${targets[@]}"; do run "$target" "$seconds" "$work"; done ;;
esac
