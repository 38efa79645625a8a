#!/usr/bin/env bash
# Builds every test and runs it.
#   tools/run-tests.sh               normal build (build/tests)
#   tools/run-tests.sh --sanitize    AddressSanitizer + UBSan build (build/asan)
#   tools/run-tests.sh --thread-sanitizer    ThreadSanitizer build with clang (build/tsan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

if [ "${1:-}" = "--thread-sanitizer" ]; then
  # clang's ThreadSanitizer over every test: the parallel jobs and decoders.
  build="$root/build/tsan"
  CC=clang CXX=clang++ "$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
      -DTRX_WERROR=ON -DTRX_BUILD_TESTS=ON
  export TSAN_OPTIONS="halt_on_error=1"
  # Some kernels lay out memory in a way this ThreadSanitizer runtime cannot
  # start under (high mmap randomisation); it then stops before main with its
  # own message. Only that case says nothing about the code and skips the
  # stage; any other failure of the probe fails it.
  probe_log="$build/tsan-probe.log"
  if ! "$build/tests/threads/threads_tests" --gtest_list_tests >/dev/null 2>"$probe_log"; then
    if grep -q "FATAL: ThreadSanitizer: unexpected memory mapping" "$probe_log"; then
      echo "ThreadSanitizer cannot start on this machine's memory layout; skipping its test run" >&2
      cat "$probe_log" >&2
      exit 0
    fi
    echo "ThreadSanitizer probe failed:" >&2
    cat "$probe_log" >&2
    exit 1
  fi
elif [ "${1:-}" = "--sanitize" ]; then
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
# A build that registers no test fails the stage as a failing test would.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 300
