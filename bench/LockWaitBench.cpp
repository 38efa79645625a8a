// SPDX-License-Identifier: Apache-2.0
/// @file bench/LockWaitBench.cpp
/// @brief The frame's lock against std::mutex and the lock's earlier waiting
///        schemes: alone, under many threads, and for one thread that waits
///        behind threads that leave it and take it again at once.
///
/// Uncontended: one thread enters and leaves; the time is per pair. First
/// with no other thread ever started in the process (other_thread:0), then
/// with a second thread parked (other_thread:1), as in a host with threads:
/// glibc's mutex makes no atomic operation in a process that has only ever
/// had one thread (the frame's lock makes the same two either way), so that
/// only the second compares like with like. The first cases run before any
/// other benchmark starts a thread.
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
///
/// Many threads: 2000 threads take the lock for a fixed span (20 s) with
/// holds of 0 to 20 us (busy), 2 % of them of 0.2 to 2 ms, and take it again
/// at once; each thread ends after 1 to 8 takes and a new one takes its
/// place. Every wait is recorded, those still waiting when the span ends
/// included (holds are then skipped, so they end soon). Reported: the takes
/// per second, the longest wait and the 99th and 99.9th percentiles (in ms,
/// to a step of a quarter of a doubling), the waits over 100 ms and over 1 s,
/// the busy processors, and the machine's one-minute load average before and
/// after (load_before, load_after). The lock guarantees no order there, only
/// std::mutex's kind of progress; this measures how long a wait may get.
#include "cache/RecursiveSpinLock.h"
#include "tests/support/BlockingSpinLock.h"
#include "tests/support/EarlierFrameLocks.h"
#include "tests/support/ReenteringHolders.h"
#include "tests/support/StdMutexLock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <future>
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
    // glibc's mutex takes a path without atomic operations while the
    // process has only ever had one thread; a host that reads frames has
    // others. A second thread, parked, makes the process one that has.
    std::thread parked;
    std::promise<void> release;
    if (state.range(0) != 0) parked = std::thread([done = release.get_future()] { done.wait(); });
    Lock lock;
    for (auto _ : state) {
        lock.enter();
        lock.leave();
        benchmark::ClobberMemory();
    }
    if (parked.joinable()) {
        release.set_value();
        parked.join();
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

// The one-minute load average of the machine (-1 when unknown).
double loadAverage()
{
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// Waits recorded by many threads at once: counts per bucket of a quarter of
// a doubling of nanoseconds, and the longest.
class WaitRecord {
public:
    void add(Clock::duration wait)
    {
        const int64_t ns = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count(), 1);
        const size_t bucket = std::min(kBucketCount - 1, static_cast<size_t>(std::log2(static_cast<double>(ns)) * 4));
        buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
        int64_t longest = longestNs_.load(std::memory_order_relaxed);
        while (ns > longest && !longestNs_.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
        }
    }

    int64_t count() const
    {
        int64_t n = 0;
        for (const auto& b : buckets_) n += b.load();
        return n;
    }
    double longestMs() const { return static_cast<double>(longestNs_.load()) / 1e6; }
    // The upper end, in ms, of the bucket that holds the waits' `fraction`
    // quantile (at most the longest wait).
    double quantileMs(double fraction) const
    {
        const double rank = fraction * static_cast<double>(count());
        int64_t seen = 0;
        for (size_t b = 0; b < buckets_.size(); ++b) {
            seen += buckets_[b].load();
            if (static_cast<double>(seen) >= rank)
                return std::min(std::exp2(static_cast<double>(b + 1) / 4) / 1e6, longestMs());
        }
        return longestMs();
    }
    // Waits longer than `ms` milliseconds, to the bucket's step.
    int64_t longerThan(double ms) const
    {
        int64_t n = 0;
        for (size_t b = 0; b < buckets_.size(); ++b) {
            if (std::exp2(static_cast<double>(b) / 4) / 1e6 >= ms) n += buckets_[b].load();
        }
        return n;
    }

private:
    static constexpr size_t kBucketCount = 4 * 48;  // up to 2^48 ns, 78 hours
    std::array<std::atomic<int64_t>, kBucketCount> buckets_{};
    std::atomic<int64_t> longestNs_{0};
};

// A hold of 0 to 20 us, or one time in 50 of 0.2 to 2 ms.
std::chrono::nanoseconds holdOf(std::minstd_rand& random)
{
    if (random() % 50 == 0) return std::chrono::nanoseconds(200000 + random() % 1800000);
    return std::chrono::nanoseconds(random() % 20000);
}

template <class Lock>
void WaitsBehindManyThreads(benchmark::State& state)
{
    const int threadCount = static_cast<int>(state.range(0));
    const auto span = std::chrono::seconds(state.range(1));
    WaitRecord record;
    double loadBefore = 0;
    double loadAfter = 0;
    double cpus = 0;
    double seconds = 0;
    for (auto _ : state) {
        Lock lock;
        std::atomic<bool> stop{false};
        // One thread's few takes; after the span it skips its holds.
        auto takeSome = [&](int takes, unsigned seed) {
            std::minstd_rand random(seed);
            for (int i = 0; i < takes && !stop.load(std::memory_order_relaxed); ++i) {
                const Clock::time_point asked = Clock::now();
                lock.enter();
                record.add(Clock::now() - asked);
                if (!stop.load(std::memory_order_relaxed)) trxtest::busyFor(holdOf(random));
                lock.leave();
            }
        };
        loadBefore = loadAverage();
        const double firstCpu = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> places;
        for (int t = 0; t < threadCount; ++t) {
            // Each place runs one thread at a time, a new one after a few takes.
            places.emplace_back([&, t] {
                std::minstd_rand random(static_cast<unsigned>(t) + 1);
                while (!stop.load(std::memory_order_relaxed)) {
                    std::thread worker(takeSome, 1 + static_cast<int>(random() % 8), static_cast<unsigned>(random()));
                    worker.join();
                }
            });
        }
        std::this_thread::sleep_for(span - (Clock::now() - start));
        stop.store(true);
        for (std::thread& place : places) place.join();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpus = (processCpuSeconds() - firstCpu) / seconds;
        loadAfter = loadAverage();
        state.SetIterationTime(seconds);
    }
    state.counters["takes_per_s"] = static_cast<double>(record.count()) / seconds;
    state.counters["max_wait_ms"] = record.longestMs();
    state.counters["p99_ms"] = record.quantileMs(0.99);
    state.counters["p999_ms"] = record.quantileMs(0.999);
    state.counters["waits_over_100ms"] = static_cast<double>(record.longerThan(100));
    state.counters["waits_over_1s"] = static_cast<double>(record.longerThan(1000));
    state.counters["cpus"] = cpus;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAfter;
}

// {another thread alive}. The cases without come first, while the process
// has had no other thread.
void uncontendedAloneCase(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"other_thread"})->Arg(0)->Unit(benchmark::kNanosecond);
}
void uncontendedBesideAThreadCase(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"other_thread"})->Arg(1)->Unit(benchmark::kNanosecond);
}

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

// {threads, seconds}.
void manyThreadsCase(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "seconds"})->Args({2000, 20})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

using trxtest::BlockingSpinLock;
using trxtest::PureSpinLock;
using trxtest::SleepingSpinLock;
using trxtest::StdMutexLock;

BENCHMARK_TEMPLATE(Uncontended, RecursiveSpinLock)->Apply(uncontendedAloneCase);
BENCHMARK_TEMPLATE(Uncontended, StdMutexLock)->Apply(uncontendedAloneCase);
BENCHMARK_TEMPLATE(Uncontended, BlockingSpinLock)->Apply(uncontendedAloneCase);
BENCHMARK_TEMPLATE(Uncontended, SleepingSpinLock)->Apply(uncontendedAloneCase);
BENCHMARK_TEMPLATE(Uncontended, PureSpinLock)->Apply(uncontendedAloneCase);
BENCHMARK_TEMPLATE(Uncontended, RecursiveSpinLock)->Apply(uncontendedBesideAThreadCase);
BENCHMARK_TEMPLATE(Uncontended, StdMutexLock)->Apply(uncontendedBesideAThreadCase);
BENCHMARK_TEMPLATE(Uncontended, BlockingSpinLock)->Apply(uncontendedBesideAThreadCase);
BENCHMARK_TEMPLATE(Uncontended, SleepingSpinLock)->Apply(uncontendedBesideAThreadCase);
BENCHMARK_TEMPLATE(Uncontended, PureSpinLock)->Apply(uncontendedBesideAThreadCase);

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

BENCHMARK_TEMPLATE(WaitsBehindManyThreads, RecursiveSpinLock)->Apply(manyThreadsCase);
BENCHMARK_TEMPLATE(WaitsBehindManyThreads, StdMutexLock)->Apply(manyThreadsCase);

} // namespace
