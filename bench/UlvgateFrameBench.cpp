// SPDX-License-Identifier: Apache-2.0
/// @file bench/UlvgateFrameBench.cpp
/// @brief A whole frame through the loader SDK, as a host reads it: a 256^3
///        cache frame with six coded grid channels opened with newIUlv, every
///        channel read, the frame released; with and without a lent pool.
///
/// The frame holds smooth smoke-like fields in zones of 64K floats, as a
/// simulator's cache writer stores them (bench/WriteFrameBenchFile.cpp).
/// The program links only libulvgate.so and its public header. Each pass
/// reads the file again (the released frame leaves the frame cache) and
/// decodes all six channels. Wall-clock time is measured.
#include "ulvgate/ulvgate.h"

#include <benchmark/benchmark.h>

#include <iterator>

namespace {

constexpr int kChannels[] = {1, 2, 4, 5, 6, 10};
constexpr int64_t kVoxels = int64_t{256} * 256 * 256;

void readFrameLoop(benchmark::State& state)
{
    for (auto _ : state) {
        IUlv* frame = newIUlv(ULVGATE_BENCH_FRAME);
        if (!frame) {
            state.SkipWithError("the frame did not open");
            break;
        }
        for (int channel : kChannels) {
            const float* values = frame->getChannel(channel);
            if (!values) state.SkipWithError("a channel did not decode");
            benchmark::DoNotOptimize(values);
        }
        deleteIUlv(frame);
    }
    state.SetBytesProcessed(state.iterations() * kVoxels * 4 * std::size(kChannels));
}

void Inline(benchmark::State& state) { readFrameLoop(state); }

// The host lends the SDK's default pool (one thread per processor, or
// KORA_NUM_THREADS); lending needs a bound import plug-in, here the test
// plug-ins.
void LentDefaultPool(benchmark::State& state)
{
    KUtils::ThreadManager* pool = createDefaultThreadManager();
    if (initalizeUlvoLoader(ULVGATE_BENCH_PLUGIN_DIR, "test", 0, pool) == 0) {
        state.SkipWithError("no plug-in took the pool");
    } else {
        readFrameLoop(state);
    }
    finalizeUlvoLoader();
    destroyDefaultThreadManager(pool);
}

BENCHMARK(Inline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LentDefaultPool)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
