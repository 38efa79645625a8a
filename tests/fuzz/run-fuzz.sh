#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes the seed corpus from the encoder
# and fuzzes the float-stream decoder for a limited time. Fails on a crash, a
# sanitizer report or a mismatch with the reference decoder.
#   tests/fuzz/run-fuzz.sh [BUILD_DIR] [SECONDS]     (defaults: build/fuzz, 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/fuzz}"
seconds="${2:-60}"
"$root/tools/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRX_BUILD_FUZZ=ON -DTRX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target trx_decompress_fuzzer trx_fuzz_seeds

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
rm -rf "$seeds" "$corpus"
mkdir -p "$seeds" "$corpus"
"$build/tests/fuzz/trx_fuzz_seeds" "$seeds"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the scratch corpus; crashers to the build directory.
"$build/tests/fuzz/trx_decompress_fuzzer" -max_total_time="$seconds" -max_len=8192 \
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/" \
    "$corpus" "$seeds"
echo "fuzz corpus: $(ls "$corpus" | wc -l) new inputs, $(ls "$seeds" | wc -l) seeds"
