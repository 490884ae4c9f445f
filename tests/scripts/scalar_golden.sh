#!/usr/bin/env bash
# The golden performance through the plug-in built with the scalar twins of dsp/Simd.h
# (-DQRV_SCALAR=ON): the same checksum as the SSE2 build's render, and within the reference's
# tolerance. Both builds render with their own qrv-golden; the SSE2 build's compares.
#
# usage: tests/scripts/scalar_golden.sh SCALAR_BUILD SSE2_BUILD
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SCALAR_BUILD SSE2_BUILD" >&2; exit 2; }
scalar=$1 sse2=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-scalar-golden.XXXXXX")
trap 'rm -rf "$work"' EXIT

checksum() {  # checksum BUILD RAW: renders through BUILD's plug-in, prints its checksum
  "$1/qrv-golden" --render "$2" "$1/Ombrelin-QRV.so" | sed -n 's/^golden render: .*checksum \(0x[0-9a-f]*\)$/\1/p'
}
a=$(checksum "$scalar" "$work/scalar.raw")
b=$(checksum "$sse2" "$work/sse2.raw")
echo "golden checksum: scalar build $a, SSE2 build $b"
fail=0
if [ -z "$a" ] || [ "$a" != "$b" ]; then
  echo "the scalar build renders other samples than the SSE2 build"
  fail=1
fi
"$sse2/qrv-golden" --compare "$work/scalar.raw" "$source/tests/golden/reference.flac" | grep '^golden comparison' || fail=1
exit $fail
