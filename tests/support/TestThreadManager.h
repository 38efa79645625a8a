// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestThreadManager.h
/// @brief A thread manager for tests: one new thread per runSingle.
#pragma once

#include "threads/ThreadManager.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trxtest {

/// Runs each runSingle procedure on a new std::thread and returns at once;
/// run() starts its threads and joins them. Counts the calls that parallel
/// jobs make, and can start fewer threads in a run than asked, as a pool
/// that cannot start a thread does. Threads whose procedure has returned are joined on the next
/// runSingle; the destructor joins the rest, so every procedure started here
/// must have been told to end (its TrxParallel destroyed) before it.
class TestThreadManager final : public KUtils::ThreadManager {
public:
    TestThreadManager() = default;
    ~TestThreadManager();
    TestThreadManager(const TestThreadManager&) = delete;
    TestThreadManager& operator=(const TestThreadManager&) = delete;

    void terminateAll(bool force) override;
    int run(int threads, KUtils::MultiThreadProcedure* procedure, ProgressSink* sink,
            int reportProgress) override;
    void setLowPriority(int on) override;
    int runSingle(KUtils::ThreadProcedure* procedure, intptr_t argument) override;
    void setStackSize(int bytes) override;
    int currentThreadIndex() override;

    /// Each runSingle thread sleeps this long before it runs its procedure.
    void setStartDelayMs(int ms) { startDelayMs_ = ms; }
    /// run() starts at most this many of the threads it is asked for (-1: all);
    /// the indices beyond are left out, their share of the work not done.
    void setRunThreadLimit(int threads) { runThreadLimit_ = threads; }

    int runSingleCalls() const { return runSingleCalls_.load(); }
    int runCalls() const { return runCalls_.load(); }
    /// The thread count the last run() was asked for.
    int lastRunThreads() const { return lastRunThreads_.load(); }
    int setLowPriorityCalls() const { return setLowPriorityCalls_.load(); }
    int lowPriority() const { return lowPriority_.load(); }
    /// runSingle procedures that have returned. A procedure may signal its
    /// end to its owner before it returns, so a count read right after the
    /// owner saw that signal can still be short: wait for it instead.
    int finishedSingles() const;
    /// Waits up to `timeoutMs` until at least `n` runSingle procedures have
    /// returned; the time is only a guard against a hang.
    /// @return true when they have.
    bool waitFinishedSingles(int n, int timeoutMs) const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void joinFinished();

    std::mutex lock_;
    std::vector<Worker> workers_;
    mutable std::mutex finishedLock_;
    mutable std::condition_variable finishedChanged_;
    int finishedSingles_ = 0;  ///< guarded by finishedLock_
    std::atomic<int> runSingleCalls_{0};
    std::atomic<int> setLowPriorityCalls_{0};
    std::atomic<int> lowPriority_{0};
    std::atomic<int> startDelayMs_{0};
    std::atomic<int> runCalls_{0};
    std::atomic<int> lastRunThreads_{0};
    std::atomic<int> runThreadLimit_{-1};
};

} // namespace trxtest
