#!/usr/bin/env bash
# Builds every test and runs it.
#   tools/run-tests.sh               normal build (build/tests)
#   tools/run-tests.sh --sanitize    AddressSanitizer + UBSan build (build/asan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build/asan"
  "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DTRX_SANITIZE=ON -DTRX_WERROR=ON -DTRX_BUILD_TESTS=ON
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  build="$root/build/tests"
  "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRX_WERROR=ON \
      -DTRX_BUILD_TESTS=ON -DTRX_BUILD_BENCH=ON
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
