#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes a seed corpus and fuzzes one
# target for a limited time. Fails on a crash, a sanitizer report, a leak, an
# input that exceeds the memory or time limits, or a broken property. Its
# sanitized programs run with address randomisation off where the system
# allows it (tools/address-layout.sh).
#   tests/fuzz/run-fuzz.sh [BUILD_DIR] [SECONDS] [TARGET]
#     (defaults: build/fuzz, 60, decompress)
#   TARGET decompress: the float-stream decoder against the reference decoder,
#          seeds of encoder output;
#   TARGET ulv: the cache-file reader, seeds written by the fixture writer.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/fuzz}"
seconds="${2:-60}"
target="${3:-decompress}"
"$root/tools/install-deps.sh"
. "$root/tools/address-layout.sh"

case "$target" in
  decompress) fuzzer=trx_decompress_fuzzer; seeder=trx_fuzz_seeds; max_len=8192 ;;
  ulv) fuzzer=trx_import_ulv_fuzzer; seeder=trx_ulv_fuzz_seeds; max_len=16384 ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac
echo "fuzzing $target: $(fixed_layout_note)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRX_BUILD_FUZZ=ON -DTRX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$fuzzer" "$seeder"

seeds="$build/fuzz-seeds-$target"
corpus="$build/fuzz-corpus-$target"
rm -rf "$seeds" "$corpus"
mkdir -p "$seeds" "$corpus"
fixed_layout "$build/tests/fuzz/$seeder" "$seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the scratch corpus; crashers to the build directory.
fixed_layout "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$target-" \
    "$corpus" "$seeds"
echo "fuzz corpus ($target): $(ls "$corpus" | wc -l) new inputs, $(ls "$seeds" | wc -l) seeds"
