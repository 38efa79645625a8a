#!/usr/bin/env bash
# Builds every test and runs it.
#   tools/run-tests.sh               normal build (build/tests)
#   tools/run-tests.sh --sanitize    AddressSanitizer + UBSan build (build/asan)
#   tools/run-tests.sh --thread-sanitizer    ThreadSanitizer build with clang (build/tsan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
. "$root/tools/address-layout.sh"

# A sanitizer stage builds and tests through fixed_layout: the build runs the
# test programs too, to list their tests. Before it builds the tests it starts
# a program that does next to nothing, built the same way, 20 times (one start
# in two or three may crash under high randomisation): a runtime that fails
# any of those starts cannot run the tests, and the stage fails with its output
# and the layout it ran under.
sanitized_build() {
  local sanitizer="$1" build="$2"; shift 2
  echo "$sanitizer stage: $(fixed_layout_note)"
  fixed_layout "$root/tools/build.sh" "$build" "$@" -- sanitizer_start_probe
  local probe="$build/tests/probe/sanitizer_start_probe" log="$build/sanitizer-start-probe.log"
  local starts=20 failed=0 i
  rm -f "$log"
  for ((i = 0; i < starts; ++i)); do
    if ! fixed_layout timeout 60 "$probe" >"$log.run" 2>&1; then
      failed=$((failed + 1))
      mv "$log.run" "$log"
    fi
  done
  rm -f "$log.run"
  if [ "$failed" -gt 0 ]; then
    echo "$sanitizer cannot run the tests on this machine: a program that does nothing" \
         "failed $failed of $starts starts, with $(fixed_layout_note)." \
         "Output of its last failed start:" >&2
    cat "$log" >&2
    exit 1
  fi
  fixed_layout "$root/tools/build.sh" "$build" "$@"
}

if [ "${1:-}" = "--thread-sanitizer" ]; then
  # clang's ThreadSanitizer over every test: the parallel jobs and decoders.
  build="$root/build/tsan"
  export TSAN_OPTIONS="halt_on_error=1"
  CC=clang CXX=clang++ sanitized_build ThreadSanitizer "$build" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
      -DTRX_WERROR=ON -DTRX_BUILD_TESTS=ON
  run=(fixed_layout)
elif [ "${1:-}" = "--sanitize" ]; then
  build="$root/build/asan"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  sanitized_build AddressSanitizer "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DTRX_SANITIZE=ON -DTRX_WERROR=ON -DTRX_BUILD_TESTS=ON
  run=(fixed_layout)
else
  build="$root/build/tests"
  "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRX_WERROR=ON \
      -DTRX_BUILD_TESTS=ON -DTRX_BUILD_BENCH=ON
  run=()
fi
# A build that registers no test fails the stage as a failing test would.
"${run[@]}" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 300
