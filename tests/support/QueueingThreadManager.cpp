// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/QueueingThreadManager.cpp
/// @brief The fixed pool: its threads, its queue and its runs.
#include "tests/support/QueueingThreadManager.h"

#include "threads/ThreadCount.h"

namespace trxtest {
namespace {

// The pool and the number of the calling thread, when it is a pool thread.
thread_local const QueueingThreadManager* t_pool = nullptr;
// serve sets these on each pool thread; currentThreadIndex also checks t_pool, so a thread of
// another pool reads -1 here.
thread_local int t_index = -1;

} // namespace

QueueingThreadManager::QueueingThreadManager(int threads)
{
    // Each thread starts serving at once; lock_, changed_, queue_, working_ and ending_ are
    // declared before threads_, so they are built before any thread touches them.
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { serve(i); });
}

QueueingThreadManager::~QueueingThreadManager()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock, so that a thread between its wait check and its sleep cannot miss
        // it.
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void QueueingThreadManager::serve(int index)
{
    t_pool = this;
    t_index = index;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // The queue is drained before ending_ is obeyed, which is why destruction first serves
        // what is queued.
        changed_.wait(guard, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;  // ending, and nothing left to serve
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        // Counted before unlocking, so waitIdle never sees an empty queue and zero workers while a
        // job still runs.
        ++working_;
        guard.unlock();
        work();
        guard.lock();
        --working_;
        // notify_all, since both serving threads and waitIdle wait on changed_.
        changed_.notify_all();
    }
}

void QueueingThreadManager::submit(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(std::move(work));
    }
    changed_.notify_all();
}

void QueueingThreadManager::waitIdle()
{
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return queue_.empty() && working_ == 0; });
}

void QueueingThreadManager::terminateAll(bool /*force*/) {}

int QueueingThreadManager::run(int threads, KUtils::MultiThreadProcedure* procedure,
                               ProgressSink* sink, int /*reportProgress*/)
{
    ++runCalls_;
    const int n = threads > 0 ? threads : KUtils::getDefaultThreadCount();
    procedure->abortCode = 0;
    procedure->progress = 0;
    if (sink) sink->beginThreads();
    // On a pool thread the n calls run here one after another, indices 0 to n-1, each with a fresh
    // counter.
    if (currentThreadIndex() >= 0) {
        ++ownThreadRuns_;
        for (int i = 0; i < n; ++i) {
            int counter = 0;
            procedure->run(&procedure->abortCode, &counter, i, n);
        }
    } else {
        std::mutex doneLock;
        std::condition_variable doneChanged;
        // left counts unfinished calls and changes only under doneLock; the lambdas hold these
        // locals by reference, and the wait below keeps them in scope.
        int left = n;
        for (int i = 0; i < n; ++i) {
            submit([&, i] {
                int counter = 0;
                procedure->run(&procedure->abortCode, &counter, i, n);
                std::lock_guard<std::mutex> guard(doneLock);
                if (--left == 0) doneChanged.notify_all();
            });
        }
        std::unique_lock<std::mutex> guard(doneLock);
        doneChanged.wait(guard, [&] { return left == 0; });
    }
    if (sink) sink->endThreads();
    return procedure->abortCode;
}

void QueueingThreadManager::setLowPriority(int /*on*/) {}

int QueueingThreadManager::runSingle(KUtils::ThreadProcedure* /*procedure*/, intptr_t /*argument*/)
{
    return -1;
}

void QueueingThreadManager::setStackSize(int /*bytes*/) {}

int QueueingThreadManager::currentThreadIndex() { return t_pool == this ? t_index : -1; }

} // namespace trxtest
