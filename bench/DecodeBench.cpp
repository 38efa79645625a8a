// SPDX-License-Identifier: Apache-2.0
/// @file bench/DecodeBench.cpp
/// @brief Decoding speed of compressed float streams on one core: the fast
///        decoder against the plain reference, in MB/s of output floats.
///
/// No thread manager is registered, so every zone is decoded inline on the
/// calling thread.

#include "cache/SGCompressor.h"
#include "tests/support/ReferenceDecoder.h"
#include "tests/support/StreamWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using trxtest::Bytes;

struct Data {
    Bytes stream;
    int64_t count;
};

trxtest::ZoneParams params(int bits, int passes)
{
    trxtest::ZoneParams p;
    p.bits = bits;
    p.passes = passes;
    return p;
}

Data checked(Bytes stream, int64_t count)
{
    if (stream.empty()) {
        std::fprintf(stderr, "stream writer failed\n");
        std::abort();
    }
    return {std::move(stream), count};
}

constexpr int64_t kStreamFloats = 1 << 20;
constexpr int kZoneFloats = 65536;
// Small zones (the test writers' default): per-zone set-up weighs here.
constexpr int kSmallZoneFloats = 4096;

// Slow waves and a ramp at 16 bits with two difference passes: few, skewed
// symbols and many runs (the tree form).
Data smoothStream(int zoneFloats)
{
    const std::vector<float> v = trxtest::smoothValues(kStreamFloats, 1);
    return checked(trxtest::writeStream(v.data(), kStreamFloats, zoneFloats, params(16, 2)), kStreamFloats);
}

// The same waves with noise of 2% of their amplitude, one pass: hundreds of
// distinct symbols with codes of up to ~16 bits (the tree form).
Data noisyStream(int zoneFloats)
{
    std::vector<float> v = trxtest::smoothValues(kStreamFloats, 2);
    const std::vector<float> n = trxtest::noiseValues(kStreamFloats, 3);
    for (int64_t i = 0; i < kStreamFloats; ++i) v[i] += 0.02f * n[i];
    return checked(trxtest::writeStream(v.data(), kStreamFloats, zoneFloats, params(16, 1)), kStreamFloats);
}

const Data& smooth()
{
    static const Data d = smoothStream(kZoneFloats);
    return d;
}

const Data& noisy()
{
    static const Data d = noisyStream(kZoneFloats);
    return d;
}

// The smooth and noisy data in 4096-float zones: 256 zones per stream, each
// with its own table, so the per-zone set-up shows next to the decoding.
const Data& smoothSmallZones()
{
    static const Data d = smoothStream(kSmallZoneFloats);
    return d;
}

const Data& noisySmallZones()
{
    static const Data d = noisyStream(kSmallZoneFloats);
    return d;
}

// Uniform noise without passes: the fixed-width form.
const Data& fixedWidth()
{
    static const Data d = [] {
        const std::vector<float> v = trxtest::noiseValues(kStreamFloats, 4);
        return checked(trxtest::writeStream(v.data(), kStreamFloats, kZoneFloats, params(16, 0)),
                       kStreamFloats);
    }();
    return d;
}

// One zone of 2M smooth floats.
const Data& smoothZone()
{
    static const Data d = [] {
        const int count = 2 * 1024 * 1024;
        const std::vector<float> v = trxtest::smoothValues(count, 5);
        return checked(trxtest::writeZone(v.data(), count, params(16, 2)), count);
    }();
    return d;
}

void fast(benchmark::State& state, const Data& (*data)())
{
    const Data& d = data();
    std::vector<float> out(static_cast<size_t>(d.count + 4));
    TRXUtils::SGCompressor<1> decoder;
    for (auto _ : state) {
        const int ok = decoder.decompress(d.stream.data(), static_cast<int64_t>(d.stream.size()),
                                          out.data(), d.count + 4, false);
        if (ok != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.count * 4);
    state.counters["ratio"] = static_cast<double>(d.count * 4) / static_cast<double>(d.stream.size());
}

void reference(benchmark::State& state, const Data& (*data)())
{
    const Data& d = data();
    std::vector<float> out(static_cast<size_t>(d.count + 4));
    for (auto _ : state) {
        const int ok = trxtest::referenceDecompress(1, d.stream.data(), static_cast<int64_t>(d.stream.size()),
                                                    out.data(), d.count + 4);
        if (ok != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.count * 4);
}

BENCHMARK_CAPTURE(fast, Smooth, smooth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, Smooth, smooth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, Noisy, noisy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, Noisy, noisy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, Smooth4K, smoothSmallZones)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, Smooth4K, smoothSmallZones)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, Noisy4K, noisySmallZones)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, Noisy4K, noisySmallZones)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, FixedWidth, fixedWidth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, FixedWidth, fixedWidth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fast, SmoothZone2M, smoothZone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reference, SmoothZone2M, smoothZone)->Unit(benchmark::kMillisecond);

} // namespace
