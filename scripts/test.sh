#!/usr/bin/env bash
# Sets up this machine, builds the instrument optimised and with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite on both builds, renders the golden
# performance through a plug-in built with the scalar twins of the four-lane code, cross-builds the
# 32-bit and the 64-bit Windows DLLs and checks them under Wine, makes the release bundles and installs
# them as a user does (Linux with Ardour, Windows under Wine), then runs the threaded tests once
# more under ThreadSanitizer. Every build is one preset of CMakePresets.json. With CI=true (as .ci/run
# runs it) the compiler's warnings are errors, and the release tree is compiled by clang as well, to
# hold it to clang's warnings (not run: GCC's builds carry the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# QRV_TEST_JOBS caps the tests run at once (a machine shared with other builds); all cores otherwise.
jobs=${QRV_TEST_JOBS:-$(nproc)}

bash scripts/build.sh build/release
ctest --preset release --parallel "$jobs"

# The scalar twins of the four-lane code (dsp/Simd.h): the plug-in alone, built with them, renders
# the golden performance to the SSE2 build's checksum.
bash scripts/build.sh build/scalar
bash tests/scripts/scalar_golden.sh build/scalar build/release

# The 32-bit and the 64-bit Windows DLL, cross-built from the same tree and run under Wine side by side.
bash scripts/build-windows.sh
bash tests/scripts/windows_dlls.sh build/release build/win32 build/win64

# The release bundles, the same bytes when made again, installed as their INSTALL texts say.
bash scripts/package.sh --no-build
bash scripts/package.sh --no-build --out build/release/dist-again >/dev/null
for bundle in dist/*.sha256; do
  cmp "$bundle" "build/release/dist-again/$(basename "$bundle")"
done
rm -rf build/release/dist-again
bash tests/scripts/bundle_install.sh dist build/release build/win64 || [ $? -eq 77 ]  # 77: no Wine or X here

bash scripts/build.sh build/asan
ctest --preset asan --parallel "$jobs"

# The parts that run on several threads, once more under ThreadSanitizer.
bash scripts/build.sh build/tsan
ctest --preset tsan --parallel "$jobs"

if [ "${CI:-}" = "true" ]; then
  bash scripts/build.sh build/clang
fi
