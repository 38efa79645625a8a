// SPDX-License-Identifier: Apache-2.0
/// @file bench/ParallelJobsBench.cpp
/// @brief How long releasing idle parallel jobs takes on the thread pool, and
///        what passes cost while the pool cannot start threads.
///
/// A release tells every worker to quit and waits until each has left its
/// loop; a worker that has not confirmed within the 100 ms exit handshake is
/// reported as late. Idle workers should confirm at once: the release time of
/// 1, 4 and 8 idle jobs, and the slowest release seen, show the margin. The
/// tests do not bound this time, since their machine may be loaded.
///
/// Failed starts: a pool on which every thread start fails serves blocks of
/// 10,000 passes of 8 jobs that borrow its threads per pass; the time of a
/// block and the records the pool keeps after the blocks ("records").

#include "platform/Thread.h"
#include "threads/ThreadManagerRegistry.h"
#include "threads/TrxParallel.h"
#include "threads/WinThreadManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

void ReleaseIdleJobs(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int jobs = static_cast<int>(state.range(0));
    KUtils::WinThreadManager pool;
    pushThreadManager(&pool);
    {
        TRXUtils::TrxParallel parallel;
        double slowest = 0.0;
        for (auto _ : state) {
            parallel.setupJobs(jobs, nullptr, nullptr);
            const Clock::time_point start = Clock::now();
            parallel.releaseJobs();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            slowest = std::max(slowest, seconds);
        }
        state.counters["slowest_ms"] = slowest * 1e3;
    }
    popThreadManager();
}

BENCHMARK(ReleaseIdleJobs)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Arg: passes per block (one iteration).
void PassesWhileStartsFail(benchmark::State& state)
{
    const int passes = static_cast<int>(state.range(0));
    KUtils::WinThreadManager pool;
    platform::injectThreadStartFailures(INT_MAX);
    {
        TRXUtils::TrxParallel parallel(&pool, TRXUtils::JobThreads::PerPass);
        parallel.setupJobs(8, nullptr, nullptr);
        parallel.splitRange(8);
        for (auto _ : state) {
            for (int p = 0; p < passes; ++p) parallel.run(0, nullptr);
        }
    }
    platform::injectThreadStartFailures(0);
    state.counters["records"] = pool.threadCount();
}

BENCHMARK(PassesWhileStartsFail)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
