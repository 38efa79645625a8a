// SPDX-License-Identifier: Apache-2.0
/// @file bench/LockWaitBench.cpp
/// @brief The frame's lock against std::mutex and the lock's earlier waiting
///        schemes: alone, under many threads, and for one thread that waits
///        behind threads that leave it and take it again at once.
///
/// Uncontended: one thread enters and leaves; the time is per pair.
///
/// Throughput: 16 or 1000 threads loop: take the lock, keep it for 0.1 or
/// 0.5 us (busy), leave it and take it again at once. Over one second of
/// that, reported: the takes per second, and the processor time of the whole
/// process, as processors kept busy on average (cpus) and per take.
///
/// Waiter: 3 or 7 holder threads loop as above, keeping the lock for 100 ns,
/// 20 us or 2 ms. One more thread asks for the lock up to 500 times (50 with
/// 2 ms holds), 10 to 50 us apart (drawn at random, so that its requests fall
/// anywhere in the holders' turns), and records each wait; it gives up after
/// 10 s. Reported: the waits' median, 99th percentile and longest (in
/// microseconds), the most holds that other threads began while it waited
/// once (a fair lock lets at most about one per holder pass it), how many of
/// its requests it got, how many times per second the holders took the lock,
/// and the processor time of the process as busy processors. The manual time
/// is the asking thread's whole run.
#include "cache/RecursiveSpinLock.h"
#include "tests/support/BlockingSpinLock.h"
#include "tests/support/EarlierFrameLocks.h"
#include "tests/support/ReenteringHolders.h"
#include "tests/support/StdMutexLock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShortestGapNs = 10000;
constexpr int kLongestGapNs = 50000;
constexpr auto kGiveUpAfter = std::chrono::seconds(10);
constexpr auto kThroughputSpan = std::chrono::seconds(1);

double microseconds(Clock::duration span) { return std::chrono::duration<double, std::micro>(span).count(); }

// Processor time of the whole process, every thread included.
double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <class Lock>
void Uncontended(benchmark::State& state)
{
    Lock lock;
    for (auto _ : state) {
        lock.enter();
        lock.leave();
        benchmark::ClobberMemory();
    }
}

template <class Lock>
void Throughput(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const auto hold = std::chrono::nanoseconds(state.range(1));
    double takesPerSecond = 0;
    double cpus = 0;
    for (auto _ : state) {
        Lock lock;
        trxtest::ReenteringHolders<Lock> holders(lock, threads, hold);
        const int64_t firstEntries = holders.entries();
        const double firstCpu = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(kThroughputSpan);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const int64_t takes = holders.entries() - firstEntries;
        cpus = (processCpuSeconds() - firstCpu) / seconds;
        holders.stop();
        takesPerSecond = static_cast<double>(takes) / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["takes_per_s"] = takesPerSecond;
    state.counters["cpus"] = cpus;
    state.counters["cpu_ns_per_take"] = takesPerSecond > 0 ? cpus * 1e9 / takesPerSecond : 0;
}

template <class Lock>
void WaiterBehindReenteringHolders(benchmark::State& state)
{
    const int holderCount = static_cast<int>(state.range(0));
    const auto hold = std::chrono::nanoseconds(state.range(1));
    const int requests = static_cast<int>(state.range(2));
    std::vector<Clock::duration> waits;
    int64_t mostPassed = 0;
    double holderTakesPerSecond = 0;
    double cpus = 0;
    for (auto _ : state) {
        Lock lock;
        trxtest::ReenteringHolders<Lock> holders(lock, holderCount, hold);
        waits.clear();
        mostPassed = 0;
        std::minstd_rand random(1);
        std::uniform_int_distribution<int> gapNs(kShortestGapNs, kLongestGapNs);
        const double firstCpu = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        while (static_cast<int>(waits.size()) < requests && Clock::now() - start < kGiveUpAfter) {
            const int64_t entries = holders.entries();
            const Clock::time_point asked = Clock::now();
            lock.enter();
            waits.push_back(Clock::now() - asked);
            mostPassed = std::max(mostPassed, holders.entries() - entries);
            lock.leave();
            trxtest::busyFor(std::chrono::nanoseconds(gapNs(random)));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpus = (processCpuSeconds() - firstCpu) / seconds;
        holderTakesPerSecond = static_cast<double>(holders.stop()) / seconds;
        state.SetIterationTime(seconds);
    }
    std::sort(waits.begin(), waits.end());
    const size_t n = waits.size();
    if (n == 0) {
        state.SkipWithError("the asking thread never got the lock");
        return;
    }
    state.counters["median_us"] = microseconds(waits[n / 2]);
    state.counters["p99_us"] = microseconds(waits[std::min(n - 1, n * 99 / 100)]);
    state.counters["max_us"] = microseconds(waits.back());
    state.counters["most_passed"] = static_cast<double>(mostPassed);
    state.counters["got"] = static_cast<double>(n);
    state.counters["holder_takes_per_s"] = holderTakesPerSecond;
    state.counters["cpus"] = cpus;
}

void uncontendedCase(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kNanosecond); }

// {threads, hold in ns}.
void throughputCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "hold_ns"})
        ->Args({16, 100})
        ->Args({16, 500})
        ->Args({1000, 100})
        ->Args({1000, 500})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

// {holders, hold in ns, requests}.
void waiterCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"holders", "hold_ns", "requests"})
        ->Args({3, 100, 500})
        ->Args({3, 20000, 500})
        ->Args({7, 100, 500})
        ->Args({7, 20000, 500})
        ->Args({7, 2000000, 50})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

using trxtest::BlockingSpinLock;
using trxtest::PureSpinLock;
using trxtest::SleepingSpinLock;
using trxtest::StdMutexLock;

BENCHMARK_TEMPLATE(Uncontended, RecursiveSpinLock)->Apply(uncontendedCase);
BENCHMARK_TEMPLATE(Uncontended, StdMutexLock)->Apply(uncontendedCase);
BENCHMARK_TEMPLATE(Uncontended, BlockingSpinLock)->Apply(uncontendedCase);
BENCHMARK_TEMPLATE(Uncontended, SleepingSpinLock)->Apply(uncontendedCase);
BENCHMARK_TEMPLATE(Uncontended, PureSpinLock)->Apply(uncontendedCase);

// The two earlier schemes that spin without blocking are left out: a
// thousand threads spinning on eight processors would hold the machine.
BENCHMARK_TEMPLATE(Throughput, RecursiveSpinLock)->Apply(throughputCases);
BENCHMARK_TEMPLATE(Throughput, StdMutexLock)->Apply(throughputCases);
BENCHMARK_TEMPLATE(Throughput, BlockingSpinLock)->Apply(throughputCases);

BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, RecursiveSpinLock)->Apply(waiterCases);
BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, StdMutexLock)->Apply(waiterCases);
BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, BlockingSpinLock)->Apply(waiterCases);
BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, SleepingSpinLock)->Apply(waiterCases);
BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, PureSpinLock)->Apply(waiterCases);

} // namespace
