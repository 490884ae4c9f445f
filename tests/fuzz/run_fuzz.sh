#!/usr/bin/env bash
# Builds the sample-file fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it for a bounded time.
#
# Usage: run_fuzz.sh [SECONDS] [WORK_FOLDER]
#   SECONDS      how long to fuzz (default 60)
#   WORK_FOLDER  where the build, the corpus and any crashing input go; kept, so a corpus grows from
#                run to run. Without it a temporary folder is used and removed unless the run fails.
# Fails on any crash, hang, leak, sanitizer report or broken invariant. Exit 77 (skipped) when
# clang++ is not installed, unless CI=true, where it must be.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${QRV_FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
  echo "$cxx is not installed"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi

if [ $# -ge 2 ]; then
  work=$2
  keep=1
else
  work=$(mktemp -d)
  keep=0
fi
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts" "$work/tmp"
finish() {
  local rc=$?
  if [ $keep = 0 ] && [ $rc = 0 ]; then rm -rf "$work"; fi
  [ $rc = 0 ] || echo "fuzz run failed; build, log and inputs are in $work"
}
trap finish EXIT

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
  -I"$root")
"$cxx" "${flags[@]}" -fsanitize=fuzzer -o "$work/fuzz-quorsnd" \
  "$root/tests/fuzz/FuzzQUORsnd.cpp" "$root/library/QUORsnd.cpp" "$root/platform/os/MessageBox.cpp" "$root/platform/os/Files.cpp"
"$cxx" "${flags[@]}" -DQRV_FUZZ_SEED_WRITER -o "$work/write-seeds" \
  "$root/tests/fuzz/FuzzQUORsnd.cpp" "$root/tools/samplefile/SampleFileWriter.cpp"
"$work/write-seeds" "$work/seeds"
printf 'tag="chnk"\n' >"$work/quorsnd.dict"

# stderr of the target (one line per failed load) is closed; libFuzzer and the sanitizers report on
# a copy of it, which goes to the log.
rc=0
TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$work/fuzz-quorsnd" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=2 -dict="$work/quorsnd.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" "$work/seeds" >"$work/fuzz.log" 2>&1 || rc=$?
tail -n 25 "$work/fuzz.log"
if [ $rc != 0 ] || grep -qE 'ERROR: |runtime error:|SUMMARY: ' "$work/fuzz.log"; then
  echo "the fuzzer found a fault (exit code $rc)"
  exit 1
fi
echo "no fault in $seconds s"
