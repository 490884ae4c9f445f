#!/usr/bin/env bash
# Sets up this machine, builds the instrument optimised and with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite on both builds, cross-builds the 32-bit
# and the 64-bit Windows DLLs and checks them under Wine, then runs the threaded tests once more
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# QRV_TEST_JOBS caps the tests run at once (a machine shared with other builds); all cores otherwise.
jobs=${QRV_TEST_JOBS:-$(nproc)}

bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_BUILD_BENCH=ON
(cd build/release && ctest --output-on-failure --parallel "$jobs")

# The 32-bit and the 64-bit Windows DLL, cross-built from the same tree and run under Wine side by side.
bash scripts/build-windows.sh
bash tests/scripts/windows_dlls.sh build/release build/win32 build/win64

bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=address,undefined
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --parallel "$jobs")

# The parts that run on several threads, once more under ThreadSanitizer.
bash scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=thread
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure --parallel "$jobs" -R 'SoundSetCache|SoundSetLoading|ProgramChange|Concurrent|GuiParameterMailbox|EditorThreads')
