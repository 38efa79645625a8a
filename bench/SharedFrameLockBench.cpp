// SPDX-License-Identifier: Apache-2.0
/// @file bench/SharedFrameLockBench.cpp
/// @brief Several host threads asking one shared frame for the same 256^3
///        channel at once: one decodes it under the frame's lock, the others
///        wait for it and then read the decoded grid.
///
/// Each pass gets a new frame holding one coded smoke channel (zones of 64K
/// floats, as a cache writer stores them); no thread manager is registered,
/// so the decoding runs on the thread that took the lock. The time from
/// releasing the threads to the last one holding the channel is measured
/// (manual time); with one thread it is the decoding alone. A second case
/// times many short holds: threads asking again for the decoded channel.
/// Pin the process to few processors (taskset -c 0) to see how waiting
/// threads share a core with the one that decodes.
#include "cache/TarvelFrameData.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/SimulatedField.h"
#include "tests/support/StreamWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 256;
constexpr int kChannel = 2;

const std::vector<int32_t>& smokeBlob()
{
    static const std::vector<int32_t> blob = [] {
        trxtest::ZoneParams params;
        params.bits = 16;
        params.passes = 2;
        const std::vector<float> values = trxtest::simulatedField(
            kSide, kSide, kSide, trxtest::smokeFrameChannel(kChannel), 21);
        const trxtest::Bytes stream = trxtest::writeStream(
            values.data(), static_cast<int64_t>(values.size()), 1 << 16, params);
        return trxtest::gridBlob({{kChannel, stream}});
    }();
    return blob;
}

// Threads that wait at a gate until the pass starts.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_ = true;
        }
        wake_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool open_ = false;
};

// Starts `threads` threads that wait at a gate and then run read(), opens
// the gate and waits for all of them. @return the seconds from opening the
// gate to the last thread's end; `failed` counts the reads that returned
// false.
template <class Read>
double timeReaders(int threads, Read read, std::atomic<int>& failed)
{
    Gate gate;
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            gate.wait();
            if (!read()) ++failed;
        });
    }
    const auto start = std::chrono::steady_clock::now();
    gate.open();
    for (std::thread& reader : readers) reader.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SameChannelOfSharedFrame(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    smokeBlob();
    for (auto _ : state) {
        auto frame = std::make_unique<TarvelFrameData>();
        trxtest::loadGridBlob(*frame, kSide, kSide, kSide, 5, smokeBlob());
        std::atomic<int> missing{0};
        state.SetIterationTime(timeReaders(
            threads, [&] { return frame->getChannel(kChannel) != nullptr; }, missing));
        if (missing.load() != 0) state.SkipWithError("a thread got no channel");
    }
}

// The lock's short holds: the channel is decoded already, and every thread
// asks for it again and again (each request takes and leaves the lock).
void ReadsOfADecodedChannel(benchmark::State& state)
{
    constexpr int kReadsPerThread = 20000;
    const int threads = static_cast<int>(state.range(0));
    TarvelFrameData frame;
    trxtest::loadGridBlob(frame, kSide, kSide, kSide, 5, smokeBlob());
    if (!frame.getChannel(kChannel)) state.SkipWithError("the channel did not decode");
    const auto readAll = [&] {
        bool all = true;
        for (int i = 0; i < kReadsPerThread; ++i) all &= frame.getChannel(kChannel) != nullptr;
        return all;
    };
    for (auto _ : state) {
        std::atomic<int> missing{0};
        state.SetIterationTime(timeReaders(threads, readAll, missing));
        if (missing.load() != 0) state.SkipWithError("a thread got no channel");
    }
    state.SetItemsProcessed(state.iterations() * threads * kReadsPerThread);
}

// 1, 8 and 32 threads; five passes each, as a pass with many threads on one
// processor took seconds before waiters gave their processor away.
void threadCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

BENCHMARK(SameChannelOfSharedFrame)->Apply(threadCounts);
BENCHMARK(ReadsOfADecodedChannel)->Apply(threadCounts);

} // namespace
