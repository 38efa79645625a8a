#!/usr/bin/env bash
# Configures and builds the project, or only the targets named after "--".
#   tools/build.sh BUILD_DIR [extra cmake arguments...] [-- TARGET...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift
cmake_args=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
targets=()
if [ "$#" -gt 1 ]; then shift; targets=(--target "$@"); fi
cmake -S "$root" -B "$build" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
