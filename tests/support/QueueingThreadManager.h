// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/QueueingThreadManager.h
/// @brief A host's thread manager with a fixed set of threads: its run queues
///        its calls for those threads and waits for them.
#pragma once

#include "threads/ThreadManager.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trxtest {

/// A pool of a fixed number of threads serving one queue, as a host's pool
/// is. run queues one call per thread asked for and waits until all are
/// done; runSingle refuses (-1), as a pool that starts no thread of its own
/// must. Host work goes into the same queue through submit.
///
/// A run asked for on one of the pool's own threads waits for calls that
/// the pool's busy threads may never take: a host pool hangs there. This one
/// counts such a run (ownThreadRuns) and makes its calls on the asking
/// thread, so that a test of it fails instead of hanging.
class QueueingThreadManager final : public KUtils::ThreadManager {
public:
    explicit QueueingThreadManager(int threads);
    /// Serves what is queued, then ends the threads.
    ~QueueingThreadManager();
    QueueingThreadManager(const QueueingThreadManager&) = delete;
    QueueingThreadManager& operator=(const QueueingThreadManager&) = delete;

    void terminateAll(bool force) override;
    int run(int threads, KUtils::MultiThreadProcedure* procedure, ProgressSink* sink,
            int reportProgress) override;
    void setLowPriority(int on) override;
    int runSingle(KUtils::ThreadProcedure* procedure, intptr_t argument) override;
    void setStackSize(int bytes) override;
    /// The pool thread's number (0 to threads - 1), -1 on other threads.
    int currentThreadIndex() override;

    /// Queues host work for the pool's threads.
    void submit(std::function<void()> work);
    /// Waits until the queue is empty and no thread works.
    void waitIdle();

    int runCalls() const { return runCalls_.load(); }
    /// Runs asked for on the pool's own threads.
    int ownThreadRuns() const { return ownThreadRuns_.load(); }

private:
    void serve(int index);

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;  ///< guarded by lock_
    int working_ = 0;                          ///< guarded by lock_
    bool ending_ = false;                      ///< guarded by lock_
    std::vector<std::thread> threads_;
    std::atomic<int> runCalls_{0};
    std::atomic<int> ownThreadRuns_{0};
};

} // namespace trxtest
