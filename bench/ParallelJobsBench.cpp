// SPDX-License-Identifier: Apache-2.0
/// @file bench/ParallelJobsBench.cpp
/// @brief How long releasing idle parallel jobs takes on the thread pool.
///
/// A release tells every worker to quit and waits until each has left its
/// loop; a worker that has not confirmed within the 100 ms exit handshake is
/// reported as late. Idle workers should confirm at once: the release time of
/// 1, 4 and 8 idle jobs, and the slowest release seen, show the margin. The
/// tests do not bound this time, since their machine may be loaded.

#include "threads/ThreadManagerRegistry.h"
#include "threads/TrxParallel.h"
#include "threads/WinThreadManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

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

} // namespace
