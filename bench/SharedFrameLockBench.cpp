// SPDX-License-Identifier: Apache-2.0
/// @file bench/SharedFrameLockBench.cpp
/// @brief Several host threads asking one shared frame for the same 256^3
///        channel at once: one decodes it under a lock, the others wait for
///        it and then read the decoded grid; for the frame's lock, std::mutex
///        and the lock's three earlier waiting schemes.
///
/// Each pass gets a new frame holding one coded smoke channel (zones of 64K
/// floats, as a cache writer stores them); no thread manager is registered,
/// so the decoding runs on the thread that took the lock. Every request takes
/// the lock under test around `getChannel`, so the frame's own lock inside is
/// never contended. The time from releasing the threads to the last one
/// holding the channel is measured (manual time); with one thread it is the
/// decoding alone. A second case times many short holds: threads asking
/// again for the decoded channel; with one thread that is the lock without
/// contention. Each case runs with the threads on all of the process's
/// processors and with all of them on one processor, where waiting threads
/// share a core with the one that decodes; on all processors also with
/// threads that have rested before the pass, and with 1000 threads (see
/// threadCounts and manyThreadCounts). The processor time of the whole process during the passes
/// is reported as processors kept busy on average (cpus).
#include "cache/RecursiveSpinLock.h"
#include "cache/TarvelFrameData.h"
#include "platform/Processors.h"
#include "platform/Thread.h"
#include "tests/support/BlockingSpinLock.h"
#include "tests/support/EarlierFrameLocks.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/SimulatedField.h"
#include "tests/support/StdMutexLock.h"
#include "tests/support/StreamWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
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

// The mask of the first processor the process may run on (0 when unknown).
uint64_t firstProcessorMask()
{
    uint64_t allowed = 0;
    if (!platform::processAffinityMask(allowed) || allowed == 0) return 0;
    return allowed & (~allowed + 1);
}

// Seconds of a pass: from opening the gate to the last thread's end, and
// the processor time of the whole process meanwhile.
struct PassTime {
    double seconds = 0;
    double cpuSeconds = 0;
};

// Starts `threads` threads (all on one processor when `oneProcessor`) that
// wait at a gate and then run read(); once all of them wait, lets them rest
// there `restMs` milliseconds, opens the gate and waits for all of them.
// `failed` counts the reads that returned false and the threads that could
// not be placed.
template <class Read>
PassTime timeReaders(int threads, bool oneProcessor, int restMs, Read read, std::atomic<int>& failed)
{
    const uint64_t processor = oneProcessor ? firstProcessorMask() : 0;
    if (oneProcessor && processor == 0) ++failed;
    Gate gate;
    std::atomic<int> atGate{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            if (processor != 0 && !platform::setThreadGroupAffinity(platform::currentThread(), 0, processor))
                ++failed;
            atGate.fetch_add(1);
            gate.wait();
            if (!read()) ++failed;
        });
    }
    while (atGate.load() < threads) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(restMs));
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    gate.open();
    for (std::thread& reader : readers) reader.join();
    PassTime pass;
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pass.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return pass;
}

// Reports the passes' processor time as busy processors.
void reportCpu(benchmark::State& state, const PassTime& total)
{
    state.counters["cpus"] = total.seconds > 0 ? total.cpuSeconds / total.seconds : 0;
}

// One request: the channel under the lock being measured.
template <class Lock>
bool requestChannel(Lock& lock, TarvelFrameData& frame)
{
    lock.enter();
    const bool present = frame.getChannel(kChannel) != nullptr;
    lock.leave();
    return present;
}

template <class Lock>
void SameChannelOfSharedFrame(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const bool oneProcessor = state.range(1) != 0;
    const int restMs = static_cast<int>(state.range(2));
    smokeBlob();
    PassTime total;
    for (auto _ : state) {
        auto frame = std::make_unique<TarvelFrameData>();
        trxtest::loadGridBlob(*frame, kSide, kSide, kSide, 5, smokeBlob());
        Lock lock;
        std::atomic<int> failed{0};
        const PassTime pass =
            timeReaders(threads, oneProcessor, restMs, [&] { return requestChannel(lock, *frame); }, failed);
        state.SetIterationTime(pass.seconds);
        total.seconds += pass.seconds;
        total.cpuSeconds += pass.cpuSeconds;
        if (failed.load() != 0) state.SkipWithError("a thread got no channel or could not be placed");
    }
    reportCpu(state, total);
}

// The lock's short holds: the channel is decoded already, and every thread
// asks for it again and again (each request takes and leaves the lock), the
// threads together kReads times (20000 each for 16 threads).
template <class Lock>
void ReadsOfADecodedChannel(benchmark::State& state)
{
    constexpr int kReads = 320000;
    const int threads = static_cast<int>(state.range(0));
    const int readsPerThread = kReads / threads;
    const bool oneProcessor = state.range(1) != 0;
    const int restMs = static_cast<int>(state.range(2));
    TarvelFrameData frame;
    trxtest::loadGridBlob(frame, kSide, kSide, kSide, 5, smokeBlob());
    if (!frame.getChannel(kChannel)) state.SkipWithError("the channel did not decode");
    Lock lock;
    const auto readAll = [&] {
        bool all = true;
        for (int i = 0; i < readsPerThread; ++i) all &= requestChannel(lock, frame);
        return all;
    };
    PassTime total;
    for (auto _ : state) {
        std::atomic<int> failed{0};
        const PassTime pass = timeReaders(threads, oneProcessor, restMs, readAll, failed);
        state.SetIterationTime(pass.seconds);
        total.seconds += pass.seconds;
        total.cpuSeconds += pass.cpuSeconds;
        if (failed.load() != 0) state.SkipWithError("a thread got no channel or could not be placed");
    }
    state.SetItemsProcessed(state.iterations() * threads * readsPerThread);
    reportCpu(state, total);
}

// {threads, on one processor, rest at the gate in ms}: one thread alone,
// then 16 and 32 threads on all processors and on one. Five passes each, as a
// pass with many threads on one processor takes seconds with a lock whose
// waiters keep spinning. The threads start right before a pass: on a busy
// machine, waiters that have just started and then block slow the decoding
// thread down (the scheduler still counts their start-up load for the
// process), whatever lock blocks them. Threads that rest 300 ms at the gate
// first, as a host's long-lived threads, show the lock without that.
void threadCounts(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "one_cpu", "rest_ms"})
        ->Args({1, 0, 0})
        ->Args({16, 0, 0})
        ->Args({16, 0, 300})
        ->Args({16, 1, 0})
        ->Args({32, 0, 0})
        ->Args({32, 0, 300})
        ->Args({32, 1, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
}

// Also 1000 threads on all processors (each asks once, or 320 times), for
// the locks whose waiters block: a thousand threads that keep spinning would
// hold the machine.
void manyThreadCounts(benchmark::internal::Benchmark* b)
{
    threadCounts(b);
    b->Args({1000, 0, 0});
}

using trxtest::BlockingSpinLock;
using trxtest::PureSpinLock;
using trxtest::SleepingSpinLock;
using trxtest::StdMutexLock;

BENCHMARK_TEMPLATE(SameChannelOfSharedFrame, RecursiveSpinLock)->Apply(manyThreadCounts);
BENCHMARK_TEMPLATE(SameChannelOfSharedFrame, StdMutexLock)->Apply(manyThreadCounts);
BENCHMARK_TEMPLATE(SameChannelOfSharedFrame, BlockingSpinLock)->Apply(manyThreadCounts);
BENCHMARK_TEMPLATE(SameChannelOfSharedFrame, SleepingSpinLock)->Apply(threadCounts);
BENCHMARK_TEMPLATE(SameChannelOfSharedFrame, PureSpinLock)->Apply(threadCounts);
BENCHMARK_TEMPLATE(ReadsOfADecodedChannel, RecursiveSpinLock)->Apply(manyThreadCounts);
BENCHMARK_TEMPLATE(ReadsOfADecodedChannel, StdMutexLock)->Apply(manyThreadCounts);
BENCHMARK_TEMPLATE(ReadsOfADecodedChannel, BlockingSpinLock)->Apply(manyThreadCounts);
BENCHMARK_TEMPLATE(ReadsOfADecodedChannel, SleepingSpinLock)->Apply(threadCounts);
BENCHMARK_TEMPLATE(ReadsOfADecodedChannel, PureSpinLock)->Apply(threadCounts);

} // namespace
