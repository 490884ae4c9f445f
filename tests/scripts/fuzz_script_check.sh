#!/usr/bin/env bash
# Holds tests/fuzz/run_fuzz.sh to its word when a target fails: a stand-in for a libFuzzer binary
# that crashes while it writes its seeds must leave the script failing with a message that says
# what failed, its input kept in the work folder and nothing dropped into the folder it ran from.
set -euo pipefail
script=$(cd "$(dirname "$0")/../fuzz" && pwd)/run_fuzz.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/work
mkdir -p "$work/build/tests/fuzz" "$scratch/cwd"

# libFuzzer's way: a crash writes the input to <artifact_prefix>crash-<sha1>, the prefix being the
# current folder unless -artifact_prefix says otherwise, and the run exits 1.
cat >"$work/build/tests/fuzz/fuzz-Chunk" <<'EOF'
#!/usr/bin/env bash
prefix=
for arg in "$@"; do
  case $arg in -artifact_prefix=*) prefix=${arg#-artifact_prefix=} ;; esac
done
echo "==1==ERROR: AddressSanitizer: stand-in crash" >&2
: >"${prefix}crash-da39a3ee5e6b4b0d3255bfef95601890afd80709"
exit 1
EOF
chmod +x "$work/build/tests/fuzz/fuzz-Chunk"

rc=0
out=$(cd "$scratch/cwd" && QRV_FUZZ_CXX=true bash "$script" run Chunk 1 "$work" 2>&1) || rc=$?
fail() {
  echo "FAIL: $1"
  echo "--- run_fuzz.sh said (exit code $rc):"
  echo "$out"
  exit 1
}
[ "$rc" != 0 ] || fail "the script passed although its target crashed"
grep -q 'seed' <<<"$out" || fail "the script does not say that writing the seeds failed"
grep -q 'stand-in crash' <<<"$out" || fail "the script does not show the target's report"
ls "$scratch/cwd" | grep -q . && fail "the crash left files in the folder the script ran from: $(ls "$scratch/cwd")"
ls "$work/Chunk/artifacts" 2>/dev/null | grep -q '^crash-' || fail "the crashing input is not in the work folder"
echo "run_fuzz.sh reports a crash while writing seeds and keeps its input in the work folder"
