// SPDX-License-Identifier: Apache-2.0
/// @file threads/WinThreadManager.h
/// @brief The library's thread pool: worker threads that grow on demand, each
///        serving a private message queue, placed over the NUMA nodes.
///
/// A pool thread is idle, reserved for a caller, running work, or gone. The
/// pool only grows: a thread that returns to idle is reused, and threads leave
/// only through terminateAll. A thread that cannot be started leaves its
/// record for the next start, and no start is tried for a while after one
/// failed. Diagnostics go to the debugger output.
#pragma once

#include "threads/ChunkedList.h"
#include "threads/CriticalSection.h"
#include "threads/NumaTopology.h"
#include "threads/PoolThread.h"
#include "threads/ThreadLatch.h"
#include "threads/ThreadManager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace KUtils {

class WinThreadManager final : public ThreadManager {
public:
    /// Resolves the NUMA entry points unless thread affinity is switched off;
    /// the table itself is built on the first run.
    WinThreadManager();
    /// Ends every thread as terminateAll(false) does.
    ~WinThreadManager();
    WinThreadManager(const WinThreadManager&) = delete;
    WinThreadManager& operator=(const WinThreadManager&) = delete;

    /// Tells every thread to end and waits up to 2000 ms for each. A thread
    /// that does not end in time is reported and left running: Linux has no
    /// safe way to kill one thread of a process, so `force` only changes the
    /// report.
    void terminateAll(bool force) override;

    /// Runs `procedure` on `threads` threads (0: the default count), placing
    /// them over the NUMA nodes, and polls `sink` every 200 ms until all are
    /// done. A thread that cannot be started is counted out of the run: its
    /// share of the work is not done.
    /// @return the procedure's abortCode.
    int run(int threads, MultiThreadProcedure* procedure, ProgressSink* sink,
            int reportProgress) override;

    void setLowPriority(int on) override;

    /// Starts the procedure on an idle or new pool thread and returns at once.
    /// @return 0, or -1 when no thread could be started (nothing runs).
    int runSingle(ThreadProcedure* procedure, intptr_t argument) override;

    void setStackSize(int bytes) override;

    /// The calling pool thread's index in its run; -1 on other threads.
    int currentThreadIndex() override;

    /// An idle thread, now reserved, or a new one (on the record of a start
    /// that failed, when there is one). With a sink that pumps messages the
    /// caller serves them until the new thread has begun.
    /// @return null when no thread is idle and a new one cannot be started:
    ///         its start or its record failed, or one failed less than 100 ms
    ///         ago (no start is tried then).
    PoolThread* getWorker(ProgressSink* sink);

    /// The body of every pool thread.
    static void workerThreadMain(PoolThread* self);

    /// Number of thread records the pool holds (also the one of a start that
    /// failed).
    int32_t threadCount();

    NumaTopology numa;  ///< built on the first run

private:
    void setWorkerPriority(PoolThread* worker);
    // Reports a failed start and holds off further starts (under lock_).
    void holdOffStarts();
    void waitRun(ThreadLatch* latch, MultiThreadProcedure* procedure, ProgressSink* sink,
                 int reportProgress, const std::vector<PoolThread*>& workers);

    ChunkedList<PoolThread*> threads_{10};
    ChunkedList<ThreadLatch> latches_{10};
    CriticalSection lock_;  ///< guards threads_, latches_ and startsResume_
    /// No thread is started before this time (a start failed just before).
    std::chrono::steady_clock::time_point startsResume_{};
    std::atomic<int32_t> lowPriority_{0};
    std::atomic<int32_t> stackSize_{0};
};

/// A new pool on the heap.
ThreadManager* newThreadManager();

/// Destroys a pool made by newThreadManager; nothing for null.
void deleteThreadManager(ThreadManager* manager);

} // namespace KUtils
