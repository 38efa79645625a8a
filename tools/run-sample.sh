#!/usr/bin/env bash
# Builds the project and runs the main job on a built-in sample.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
build="$root/build/release"
"$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DTRX_BUILD_TESTS=OFF
"$build/tools/trx_sample"
