// SPDX-License-Identifier: Apache-2.0
/// @file bench/PoolDecodeBench.cpp
/// @brief Multi-zone decoding on the thread pool against inline decoding: one
///        stream of 16M floats in 16 zones, in MB/s of output floats.
///
/// The inline case registers no thread manager, so every zone is decoded on
/// the calling thread; the pooled cases register a WinThreadManager and
/// decode with 1, 2, 4 and 8 jobs, one per pool thread, so that the scaling
/// can be read off. Wall-clock time is measured.

#include "cache/SGCompressor.h"
#include "tests/support/StreamWriter.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/WinThreadManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int64_t kFloats = int64_t{16} << 20;
constexpr int kZones = 16;

struct Data {
    trxtest::Bytes stream;
    std::vector<float> expected;
};

// Slow waves with 2% noise at 16 bits and one difference pass: the tree form
// with hundreds of symbols, like a simulation channel.
const Data& data()
{
    static const Data d = [] {
        Data out;
        out.expected = trxtest::smoothValues(kFloats, 11);
        const std::vector<float> noise = trxtest::noiseValues(kFloats, 12);
        for (int64_t i = 0; i < kFloats; ++i) out.expected[i] += 0.02f * noise[i];
        trxtest::ZoneParams params;
        params.bits = 16;
        params.passes = 1;
        out.stream = trxtest::writeStream(out.expected.data(), kFloats,
                                          static_cast<int>(kFloats / kZones), params);
        if (out.stream.empty()) {
            std::fprintf(stderr, "stream writer failed\n");
            std::abort();
        }
        return out;
    }();
    return d;
}

void decodeLoop(benchmark::State& state, TRXUtils::SGCompressor<1>& decoder)
{
    const Data& d = data();
    std::vector<float> out(static_cast<size_t>(kFloats));
    for (auto _ : state) {
        const int ok = decoder.decompress(d.stream.data(), static_cast<int64_t>(d.stream.size()),
                                          out.data(), kFloats, false);
        if (ok != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFloats * 4);
}

void Inline(benchmark::State& state)
{
    TRXUtils::SGCompressor<1> decoder;
    decodeLoop(state, decoder);
}

void Pool(benchmark::State& state)
{
    data();  // built before the pool exists
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    {
        TRXUtils::SGCompressor<1> decoder(static_cast<int>(state.range(0)));
        decodeLoop(state, decoder);
    }
    popThreadManager();
}

BENCHMARK(Inline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pool)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
