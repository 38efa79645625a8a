// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestThreadManager.cpp
/// @brief The test thread manager.
#include "tests/support/TestThreadManager.h"

#include "threads/ThreadCount.h"

#include <chrono>

namespace trxtest {
namespace {

// The manager and index of the calling thread, when it is one of ours.
thread_local const TestThreadManager* t_manager = nullptr;
// Each thread that run or runSingle starts sets these two on entry, so currentThreadIndex can tell
// its own threads from any other thread.
thread_local int t_index = -1;

} // namespace

// Joins under lock_ every worker that joinFinished has not yet removed, finished or not; a
// procedure that never returns blocks here.
TestThreadManager::~TestThreadManager()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (Worker& worker : workers_) worker.thread.join();
}

void TestThreadManager::terminateAll(bool /*force*/)
{
    // Procedures started by runSingle end only when their owner tells them to;
    // there is nothing to ask here.
}

int TestThreadManager::run(int threads, KUtils::MultiThreadProcedure* procedure,
                           ProgressSink* sink, int reportProgress)
{
    ++runCalls_;
    lastRunThreads_ = threads;
    // A thread count of zero or less asks for the default count; n stays the index range each
    // procedure is told, even when fewer threads start. E.g. threads 0, default 8, limit 3: n = 8,
    // started = 3, and indices 3 to 7 never run.
    const int n = threads > 0 ? threads : KUtils::getDefaultThreadCount();
    const int limit = runThreadLimit_.load();
    const int started = limit >= 0 && limit < n ? limit : n;
    // Reset before any thread starts, so a code left by an earlier run is not returned; all
    // threads share this one abortCode.
    procedure->abortCode = 0;
    procedure->progress = 0;
    if (sink) sink->beginThreads();
    // One counter for each of the n indices, so skipped indices add zero; each thread writes only
    // its own slot, and the join below keeps the vector alive while they do.
    std::vector<int> counters(static_cast<size_t>(n), 0);
    std::vector<std::thread> pool;
    for (int i = 0; i < started; ++i) {
        pool.emplace_back([this, procedure, &counters, i, n] {
            t_manager = this;
            t_index = i;
            procedure->run(&procedure->abortCode, &counters[static_cast<size_t>(i)], i, n);
        });
    }
    for (std::thread& thread : pool) thread.join();
    if (sink) {
        // Read after every join, so no thread is still writing: the procedure's own progress plus
        // each counter. E.g. progress 2, counters {3, 4}: 9.
        if (reportProgress) {
            int done = procedure->progress;
            for (int counter : counters) done += counter;
            sink->setProgress(done);
        }
        sink->endThreads();
    }
    return procedure->abortCode;
}

void TestThreadManager::setLowPriority(int on)
{
    ++setLowPriorityCalls_;
    lowPriority_ = on;
}

int TestThreadManager::runSingle(KUtils::ThreadProcedure* procedure, intptr_t argument)
{
    ++runSingleCalls_;
    // Removes threads that have already returned before adding one, so workers_ does not keep
    // growing over many calls.
    joinFinished();
    // The flag is shared, so it lives as long as the thread or its Worker entry, whichever is
    // last; joinFinished reads it to join only threads that will not block.
    auto done = std::make_shared<std::atomic<bool>>(false);
    const int delayMs = startDelayMs_.load();
    std::thread thread([this, procedure, argument, done, delayMs] {
        t_manager = this;
        t_index = 0;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // The procedure is told it is index 0 of 1; the argument goes back to a pointer.
        procedure->run(reinterpret_cast<void*>(argument), nullptr, 0, 1);
        {
            std::lock_guard<std::mutex> guard(finishedLock_);
            ++finishedSingles_;
        }
        finishedChanged_.notify_all();
        // Set after the count and the notify, so a thread marked done has nothing left to do but
        // exit.
        done->store(true);
    });
    std::lock_guard<std::mutex> guard(lock_);
    workers_.push_back(Worker{std::move(thread), std::move(done)});
    return 0;
}

int TestThreadManager::finishedSingles() const
{
    std::lock_guard<std::mutex> guard(finishedLock_);
    return finishedSingles_;
}

bool TestThreadManager::waitFinishedSingles(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(finishedLock_);
    // The predicate is checked again after every wake-up; false means timeoutMs passed first.
    return finishedChanged_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return finishedSingles_ >= n; });
}

void TestThreadManager::setStackSize(int /*bytes*/) {}

// Gives -1 on any thread this instance did not start, including threads started by another
// manager.
int TestThreadManager::currentThreadIndex() { return t_manager == this ? t_index : -1; }

void TestThreadManager::joinFinished()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        // Only finished threads are joined, so this never waits on a running procedure; erase
        // hands back the next entry.
        if (it->done->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace trxtest
