// SPDX-License-Identifier: Apache-2.0
/// @file bench/LockWaitBench.cpp
/// @brief How long one thread waits for the frame's lock behind threads that
///        leave it and take it again at once; for the frame's lock and its
///        two earlier waiting schemes.
///
/// 3 or 7 holder threads loop: take the lock, keep it for 100 ns or 20 us
/// (busy), leave it and take it again at once. One more thread asks for the
/// lock up to 500 times, 10 to 50 us apart (drawn at random, so that its
/// requests fall anywhere in the holders' turns), and records each wait; it
/// gives up after 10 s. Reported: the waits' median, 99th percentile and longest (in
/// microseconds), how many of the 500 it got, and how many times per second
/// the holders took the lock meanwhile. The manual time is the asking
/// thread's whole run.
#include "cache/RecursiveSpinLock.h"
#include "tests/support/EarlierFrameLocks.h"
#include "tests/support/ReenteringHolders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 500;
constexpr int kShortestGapNs = 10000;
constexpr int kLongestGapNs = 50000;
constexpr auto kGiveUpAfter = std::chrono::seconds(10);

double microseconds(Clock::duration span) { return std::chrono::duration<double, std::micro>(span).count(); }

template <class Lock>
void WaiterBehindReenteringHolders(benchmark::State& state)
{
    const int holderCount = static_cast<int>(state.range(0));
    const auto hold = std::chrono::nanoseconds(state.range(1));
    std::vector<Clock::duration> waits;
    double holderTakesPerSecond = 0;
    for (auto _ : state) {
        Lock lock;
        trxtest::ReenteringHolders<Lock> holders(lock, holderCount, hold);
        waits.clear();
        std::minstd_rand random(1);
        std::uniform_int_distribution<int> gapNs(kShortestGapNs, kLongestGapNs);
        const Clock::time_point start = Clock::now();
        while (static_cast<int>(waits.size()) < kRequests && Clock::now() - start < kGiveUpAfter) {
            const Clock::time_point asked = Clock::now();
            lock.enter();
            waits.push_back(Clock::now() - asked);
            lock.leave();
            trxtest::busyFor(std::chrono::nanoseconds(gapNs(random)));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
    state.counters["got"] = static_cast<double>(n);
    state.counters["holder_takes_per_s"] = holderTakesPerSecond;
}

// {holders, hold in ns}.
void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"holders", "hold_ns"})
        ->Args({3, 100})
        ->Args({3, 20000})
        ->Args({7, 100})
        ->Args({7, 20000})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

using trxtest::PureSpinLock;
using trxtest::SleepingSpinLock;

BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, RecursiveSpinLock)->Apply(cases);
BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, SleepingSpinLock)->Apply(cases);
BENCHMARK_TEMPLATE(WaiterBehindReenteringHolders, PureSpinLock)->Apply(cases);

} // namespace
