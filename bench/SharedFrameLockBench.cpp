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
/// (manual time); with one thread it is the decoding alone. Pin the process
/// to few processors (taskset -c 0) to see how waiting threads share a core
/// with the one that decodes.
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

void SameChannelOfSharedFrame(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    smokeBlob();
    for (auto _ : state) {
        auto frame = std::make_unique<TarvelFrameData>();
        trxtest::loadGridBlob(*frame, kSide, kSide, kSide, 5, smokeBlob());
        Gate gate;
        std::atomic<int> missing{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < threads; ++t) {
            readers.emplace_back([&] {
                gate.wait();
                if (!frame->getChannel(kChannel)) ++missing;
            });
        }
        const auto start = std::chrono::steady_clock::now();
        gate.open();
        for (std::thread& reader : readers) reader.join();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (missing.load() != 0) state.SkipWithError("a thread got no channel");
    }
}

BENCHMARK(SameChannelOfSharedFrame)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
