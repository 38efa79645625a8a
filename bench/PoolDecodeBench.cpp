// SPDX-License-Identifier: Apache-2.0
/// @file bench/PoolDecodeBench.cpp
/// @brief Multi-zone decoding on the thread pool against inline decoding.
///
/// Streams: 4 and 16 zones of 4096 floats and 16 zones of 65536 floats, and
/// one stream of 16M floats in 16 zones (MB/s). One decoder decodes the same
/// stream again and again: inline (no thread manager registered) or on a
/// lent WinThreadManager with a decoder of 1, 2, 4 or 8 threads.
/// PoolAfterInline decodes inline before each pooled decode, so that the
/// pool's threads have idled for milliseconds when the pass wakes them, as
/// between the requests of a host; only the pooled decode is timed. Frame: a
/// cache file of hundreds of small particle groups read whole through the
/// reader, inline
/// and with a lent pool. Speed: the Speed grid derived from three velocity
/// grids of 8^3, 32^3 and 128^3 voxels, inline and with a lent pool. The
/// pooled cases report the pool's thread count after the run
/// ("pool_threads"). Wall-clock time is measured.

#include "cache/SGCompressor.h"
#include "cache/TarvelFrameData.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/StreamWriter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UlvWriter.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/WinThreadManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Data {
    trxtest::Bytes stream;
    int64_t floats = 0;
};

// Slow waves with 2% noise at 16 bits and one difference pass: the tree form
// with hundreds of symbols, like a simulation channel.
const Data& data(int zones, int zoneFloats)
{
    static std::map<std::pair<int, int>, Data> streams;
    Data& d = streams[{zones, zoneFloats}];
    if (d.floats == 0) {
        d.floats = int64_t{zones} * zoneFloats;
        std::vector<float> values = trxtest::smoothValues(static_cast<size_t>(d.floats), 11);
        const std::vector<float> noise = trxtest::noiseValues(static_cast<size_t>(d.floats), 12);
        for (int64_t i = 0; i < d.floats; ++i) values[i] += 0.02f * noise[i];
        trxtest::ZoneParams params;
        params.bits = 16;
        params.passes = 1;
        d.stream = trxtest::writeStream(values.data(), d.floats, zoneFloats, params);
        if (d.stream.empty()) {
            std::fprintf(stderr, "stream writer failed\n");
            std::abort();
        }
    }
    return d;
}

void decodeLoop(benchmark::State& state, TRXUtils::SGCompressor<1>& decoder, const Data& d)
{
    std::vector<float> out(static_cast<size_t>(d.floats));
    for (auto _ : state) {
        const int ok = decoder.decompress(d.stream.data(), static_cast<int64_t>(d.stream.size()),
                                          out.data(), d.floats, false);
        if (ok != 1) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.floats * 4);
}

// Args: zones, floats per zone.
void Inline(benchmark::State& state)
{
    const Data& d = data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TRXUtils::SGCompressor<1> decoder;
    decodeLoop(state, decoder, d);
}

// Args: zones, floats per zone, the decoder's threads.
void Pool(benchmark::State& state)
{
    const Data& d = data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    {
        TRXUtils::SGCompressor<1> decoder(static_cast<int>(state.range(2)));
        decodeLoop(state, decoder, d);
    }
    popThreadManager();
    state.counters["pool_threads"] = pool.threadCount();
}

// Args: zones, floats per zone, the decoder's threads.
void PoolAfterInline(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Data& d = data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<float> out(static_cast<size_t>(d.floats));
    KUtils::WinThreadManager pool;
    TRXUtils::SGCompressor<1> inlineDecoder;  // takes no manager: none is registered yet
    inlineDecoder.setupJobs(-1, nullptr, nullptr);
    pushThreadManager(&pool);
    {
        TRXUtils::SGCompressor<1> decoder(static_cast<int>(state.range(2)));
        const auto size = static_cast<int64_t>(d.stream.size());
        for (auto _ : state) {
            inlineDecoder.decompress(d.stream.data(), size, out.data(), d.floats, false);
            const Clock::time_point start = Clock::now();
            if (decoder.decompress(d.stream.data(), size, out.data(), d.floats, false) != 1) {
                state.SkipWithError("decode failed");
            }
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
            benchmark::DoNotOptimize(out.data());
        }
    }
    popThreadManager();
    state.SetBytesProcessed(state.iterations() * d.floats * 4);
}

void smallStreams(benchmark::internal::Benchmark* b, bool pooled)
{
    for (const auto& shape : {std::pair<int, int>{4, 4096}, {16, 4096}, {16, 65536}}) {
        if (!pooled) {
            b->Args({shape.first, shape.second});
            continue;
        }
        for (int threads : {1, 8}) b->Args({shape.first, shape.second, threads});
    }
}

BENCHMARK(Inline)
    ->Apply([](benchmark::internal::Benchmark* b) { smallStreams(b, false); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(Pool)
    ->Apply([](benchmark::internal::Benchmark* b) { smallStreams(b, true); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(PoolAfterInline)
    ->Args({16, 4096, 8})
    ->Args({16, 65536, 8})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The large stream: 16M floats in 16 zones, for the scaling over 1 to 8 threads.
BENCHMARK(Inline)->Args({16, 1 << 20})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pool)
    ->Args({16, 1 << 20, 1})
    ->Args({16, 1 << 20, 2})
    ->Args({16, 1 << 20, 4})
    ->Args({16, 1 << 20, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- A particle-heavy frame through the reader ----------------------------------

constexpr int kGroups = 400;

// A compressed particle section (tag 13) of kGroups groups of 200 to 5000
// particles with positions, velocities and one scalar, coded at 16 bits in
// zones of 4096 floats: streams of one to four zones each. With
// `boundsInFile` the file's particle directory gives the bounds; without,
// the reader scans every group's positions for them.
std::string writeParticleFrame(const trxtest::TempFolder& folder, bool boundsInFile)
{
    trxtest::ZoneParams params;
    params.bits = 16;
    params.passes = 1;
    trxtest::UlvParticleSection section;
    section.compressed = true;
    for (int g = 0; g < kGroups; ++g) {
        trxtest::UlvParticleGroup group;
        group.name = "g" + std::to_string(g);
        group.count = 200 + (g * 7919) % 4801;
        const std::vector<float> wave =
            trxtest::smoothValues(static_cast<size_t>(group.count) * 3, 30 + g);
        for (int channel : {0, 1, 2}) {
            const int64_t values = int64_t{group.count} * (channel == 2 ? 1 : 3);
            trxtest::UlvParticleChannel ch = trxtest::makeParticleChannel(
                channel, trxtest::floatWords(std::vector<float>(wave.begin(), wave.begin() + values)));
            ch.params = params;
            ch.zoneSize = 4096;
            group.channels.push_back(ch);
        }
        section.groups.push_back(group);
    }
    trxtest::UlvFrame frame;
    if (boundsInFile) {
        frame.directory = trxtest::directoryOf(section.groups, {-1e3f, -1e3f, -1e3f},
                                               {1e3f, 1e3f, 1e3f});
    }
    frame.particleSections.push_back(section);
    const std::string file = folder.file(boundsInFile ? "bounds.ulv" : "scan.ulv");
    if (!trxtest::writeUlvFile(file, frame)) {
        std::fprintf(stderr, "cache file writer failed\n");
        std::abort();
    }
    return file;
}

const std::string& particleFramePath(bool boundsInFile)
{
    static trxtest::TempFolder folder;
    static const std::string paths[2] = {writeParticleFrame(folder, false),
                                         writeParticleFrame(folder, true)};
    return paths[boundsInFile ? 1 : 0];
}

// Arg: 1 when the file gives the particle bounds.
void readFrameLoop(benchmark::State& state)
{
    const std::string& path = particleFramePath(state.range(0) != 0);
    for (auto _ : state) {
        TarvelFrameData frame;
        if (frame.ImportUlv(path.c_str(), true, false) != 0 ||
            frame.particleGroups.count != kGroups) {
            state.SkipWithError("read failed");
        }
    }
}

void ParticleFrameInline(benchmark::State& state)
{
    readFrameLoop(state);
}

void ParticleFramePool(benchmark::State& state)
{
    particleFramePath(false);
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    readFrameLoop(state);
    popThreadManager();
    state.counters["pool_threads"] = pool.threadCount();
}

BENCHMARK(ParticleFrameInline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParticleFramePool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The Speed grid derived from the velocity grids --------------------------------

// Arg: voxels along each axis. The velocity grids are present; each
// iteration drops the Speed grid and derives it again.
void speedLoop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const size_t voxels = static_cast<size_t>(n) * n * n;
    TarvelFrameData frame;
    trxtest::loadGridBlob(frame, n, n, n, 5, {});
    for (int c = kGridVelocityX; c <= kGridVelocityZ; ++c) {
        trxtest::putGrid(frame, c, trxtest::smoothValues(voxels, c));
    }
    for (auto _ : state) {
        frame.channels[kGridSpeed].clearData();
        if (!frame.expandChannel(kGridSpeed)->present.load()) state.SkipWithError("no speed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(voxels));
}

void SpeedInline(benchmark::State& state)
{
    speedLoop(state);
}

void SpeedPool(benchmark::State& state)
{
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    speedLoop(state);
    popThreadManager();
    state.counters["pool_threads"] = pool.threadCount();
}

BENCHMARK(SpeedInline)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SpeedPool)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
