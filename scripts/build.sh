#!/usr/bin/env bash
# Configures and builds one flavour of the tree: build.sh DIR [extra CMake arguments].
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" --parallel
