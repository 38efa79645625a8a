// SPDX-License-Identifier: Apache-2.0
/// @file threads/WinThreadManager.cpp
/// @brief The thread pool: obtaining threads, the worker loop, multi-thread
///        and single runs, and termination.
#include "threads/WinThreadManager.h"

#include "core/Log.h"
#include "platform/Processors.h"
#include "threads/ThreadCount.h"
#include "threads/ThreadHelpers.h"

#include <chrono>
#include <mutex>
#include <new>
#include <vector>

namespace KUtils {
namespace {

// How long terminateAll waits for each thread.
constexpr int kTerminateWaitMs = 2000;
// Slice of the wait for a run between two polls of the sink.
constexpr int kRunPollMs = 200;
// After a thread failed to start, no other start is tried for this long: the
// system is short of threads or memory, and the runs go on with the threads
// the pool has (the parallel jobs do the rest on the calling thread).
constexpr int kStartHoldOffMs = 100;

// The pool thread running on this thread, if any.
thread_local PoolThread* t_poolThread = nullptr;

void poolThreadEntry(void* record) { WinThreadManager::workerThreadMain(static_cast<PoolThread*>(record)); }

// The abort code and the progress counters are plain int32 fields that the
// procedures read and raise through pointers while the waiting thread writes
// and sums them; both sides use atomic access.
int32_t loadAbort(const int32_t* abortCode) { return __atomic_load_n(abortCode, __ATOMIC_ACQUIRE); }
void storeAbort(int32_t* abortCode, int32_t value) { __atomic_store_n(abortCode, value, __ATOMIC_RELEASE); }
int32_t loadCounter(const int32_t* counter) { return __atomic_load_n(counter, __ATOMIC_RELAXED); }
void storeCounter(int32_t* counter, int32_t value) { __atomic_store_n(counter, value, __ATOMIC_RELAXED); }

} // namespace

WinThreadManager::WinThreadManager()
{
    debugPrintf("[WinThreadManager] Constructor.\n");
    numa.resolveEntryPoints();
}

WinThreadManager::~WinThreadManager()
{
    debugPrintf("[WinThreadManager] Destructor.\n");
    terminateAll(false);
}

PoolThread* WinThreadManager::getWorker(ProgressSink* sink)
{
    PoolThread* worker = nullptr;
    {
        std::lock_guard<CriticalSection> guard(lock_);
        PoolThread* unstarted = nullptr;  // the record of a start that failed
        threads_.forEach([&](PoolThread* candidate) {
            if (worker) return;
            int32_t idle = PoolThreadIdle;
            if (candidate->state.compare_exchange_strong(idle, PoolThreadReserved)) {
                worker = candidate;
            } else if (!unstarted && idle == PoolThreadTerminated) {
                unstarted = candidate;
            }
        });
        if (worker) return worker;
        if (std::chrono::steady_clock::now() < startsResume_) return nullptr;
        // Outside terminateAll only a start that failed leaves a record
        // terminated: it is started again rather than joined by another.
        worker = unstarted;
        if (!worker) {
            try {
                worker = PoolThread::create(this);
                threads_.append() = worker;
            } catch (const std::bad_alloc&) {
                if (worker) worker->release();
                holdOffStarts();
                return nullptr;
            }
        }
        worker->state.store(PoolThreadStarting);
    }

    // The thread holds its own reference from its first instruction on, so
    // that a record cannot vanish under it.
    worker->refCount.fetch_add(1);
    if (!platform::startThread(&poolThreadEntry, worker, stackSize_.load(), worker->threadHandle)) {
        worker->refCount.fetch_sub(1);
        std::lock_guard<CriticalSection> guard(lock_);
        worker->state.store(PoolThreadTerminated);
        holdOffStarts();
        return nullptr;
    }
    if (sink && sink->pumpsMessages()) {
        while (worker->state.load() == PoolThreadStarting) {
            sink->pumpMessages();
            platform::sleepMs(1);
        }
    }
    return worker;
}

void WinThreadManager::holdOffStarts()
{
    debugPrintf("[WinThreadManager] Could not start a thread\n");
    startsResume_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartHoldOffMs);
}

void WinThreadManager::workerThreadMain(PoolThread* self)
{
    t_poolThread = self;
    int32_t starting = PoolThreadStarting;
    self->state.compare_exchange_strong(starting, PoolThreadReserved);
    for (;;) {
        switch (self->takeMessage()) {
        case ThreadRun: {
            self->state.store(PoolThreadRunning);
            if (loadAbort(self->abortPointer) == 0) {
                self->applyName(self->procedure->name());
                self->procedure->run(self->abortPointer, &self->progressCounter, self->index,
                                     self->threadCount);
            }
            // Idle before the count-down, so that the thread can be reused as
            // soon as the run it served has returned.
            ThreadLatch* latch = self->latch;
            self->state.store(PoolThreadIdle);
            latch->countDown();
            break;
        }
        case ThreadRunSingle:
            self->state.store(PoolThreadRunning);
            self->applyName(self->singleProcedure->name());
            self->singleProcedure->run(reinterpret_cast<void*>(self->singleArgument), nullptr, 0, 0);
            self->state.store(PoolThreadIdle);
            break;
        case ThreadTerminate:
            debugPrintf("[WinThreadManager] Terminating thread %i\n", self->index);
            self->state.store(PoolThreadTerminated);
            t_poolThread = nullptr;
            self->release();
            debugPrintf("[WinThreadManager] Thread is terminating\n");
            return;
        default:
            break;
        }
    }
}

void WinThreadManager::setWorkerPriority(PoolThread* worker)
{
    // A thread keeps the priority it was given: a run asks the system only
    // for a change. Returning a lowered thread to normal needs a privilege
    // the process may not have; the thread then stays low, which is
    // harmless, and the next run asks again.
    const int32_t low = lowPriority_.load() != 0 ? 1 : 0;
    if (worker->appliedLowPriority == low) return;
    if (setThreadLowPriority(worker->threadHandle, low)) worker->appliedLowPriority = low;
}

int WinThreadManager::run(int threads, MultiThreadProcedure* procedure, ProgressSink* sink,
                          int reportProgress)
{
    const int n = threads != 0 ? threads : getDefaultThreadCount();
    storeAbort(&procedure->abortCode, 0);
    procedure->progress = 0;
    if (sink) {
        sink->log(0, 30000, "Setting up %i thread(s)\n", n);
        sink->beginThreads();
    }
    std::vector<PoolThread*> workers;
    workers.reserve(n > 0 ? static_cast<size_t>(n) : 0);
    ThreadLatch* latch = nullptr;
    {
        std::lock_guard<CriticalSection> guard(lock_);
        latches_.forEach([&](ThreadLatch& candidate) {
            if (!latch && !candidate.inUse) latch = &candidate;
        });
        // Built under the lock, so that callers that start their first runs
        // at the same time find one table.
        if (numa.nodeCount == -1) numa.build();
        if (!latch) latch = &latches_.append();
        latch->inUse = 1;
        latch->arm(n);
    }

    PoolThreadPlacement placement(numa);
    for (int i = 0; i < n; ++i) {
        PoolThread* worker = getWorker(sink);
        if (!worker) {
            // Nothing will count this share down: do it here.
            latch->countDown();
            continue;
        }
        worker->procedure = procedure;
        worker->abortPointer = &procedure->abortCode;
        storeCounter(&worker->progressCounter, 0);
        worker->latch = latch;
        worker->threadCount = n;
        worker->index = i;
        setWorkerPriority(worker);
        placement.placeNext(worker->threadHandle);
        workers.push_back(worker);
    }
    // The work is handed out once every thread is reserved: a thread that
    // finished early would otherwise be taken again for a later index of the
    // same run, so that one thread did two shares in turn and the placement
    // of the first was lost.
    for (PoolThread* worker : workers) worker->post(ThreadRun);

    waitRun(latch, procedure, sink, reportProgress, workers);

    {
        std::lock_guard<CriticalSection> guard(lock_);
        latch->inUse = 0;
    }
    if (sink) {
        sink->endThreads();
        sink->log(0, 30000, "Threads completed\n");
        if (sink->pumpsMessages()) sink->pumpMessages();
    }
    return loadAbort(&procedure->abortCode);
}

void WinThreadManager::waitRun(ThreadLatch* latch, MultiThreadProcedure* procedure,
                               ProgressSink* sink, int reportProgress,
                               const std::vector<PoolThread*>& workers)
{
    while (!latch->waitDone(kRunPollMs)) {
        if (!sink) continue;
        // Without window messages to wait on, a pumping sink is served after
        // every slice.
        if (sink->pumpsMessages()) sink->pumpMessages();
        if (reportProgress) {
            int done = procedure->progress;
            for (PoolThread* worker : workers) done += loadCounter(&worker->progressCounter);
            sink->setProgress(done);
        }
        if (const int code = sink->abortCode()) storeAbort(&procedure->abortCode, code);
    }
}

void WinThreadManager::setLowPriority(int on) { lowPriority_.store(on); }

int WinThreadManager::runSingle(ThreadProcedure* procedure, intptr_t argument)
{
    PoolThread* worker = getWorker(nullptr);
    if (!worker) return -1;
    worker->singleProcedure = procedure;
    worker->singleArgument = argument;
    worker->procedure = nullptr;
    worker->abortPointer = nullptr;
    storeCounter(&worker->progressCounter, 0);
    worker->latch = nullptr;
    worker->threadCount = 1;
    worker->index = 0;
    setWorkerPriority(worker);
    uint64_t mask = 0;
    if (platform::processAffinityMask(mask)) platform::setThreadGroupAffinity(worker->threadHandle, 0, mask);
    worker->post(ThreadRunSingle);
    return 0;
}

void WinThreadManager::setStackSize(int bytes) { stackSize_.store(bytes); }

int WinThreadManager::currentThreadIndex()
{
    PoolThread* self = t_poolThread;
    return self && self->manager == this ? self->index : -1;
}

int32_t WinThreadManager::threadCount()
{
    std::lock_guard<CriticalSection> guard(lock_);
    return threads_.count();
}

void WinThreadManager::terminateAll(bool force)
{
    debugPrintf("[WinThreadManager] Terminating %i threads\n", threads_.count());
    bool latchesInUse = false;
    threads_.forEach([&](PoolThread* worker) {
        worker->post(ThreadTerminate);
        debugPrintf("[WinThreadManager] Waiting for KGL thread to finish...\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTerminateWaitMs);
        while (worker->state.load() != PoolThreadTerminated && std::chrono::steady_clock::now() < deadline) {
            platform::sleepMs(1);
        }
        if (worker->state.load() != PoolThreadTerminated) {
            debugPrintf("[WinThreadManager] Thread did not terminate for the timeout interval\n");
            if (force) {
                // No thread of a Linux process can be killed alone without
                // leaving its locks and memory in an unknown state.
                debugPrintf("[WinThreadManager] Thread %i cannot be killed on this system; it is "
                            "left running\n",
                            worker->threadHandle.tid);
            }
            // A thread still inside a multi-thread run counts down its latch
            // when it ends: the latch must outlive the pool.
            if (worker->latch) latchesInUse = true;
        }
        worker->release();
    });
    threads_.releaseAll();
    if (latchesInUse) {
        latches_.abandon();
    } else {
        latches_.releaseAll();
    }
    debugPrintf("[WinThreadManager] All threads terminated\n");
}

ThreadManager* newThreadManager() { return new WinThreadManager(); }

void deleteThreadManager(ThreadManager* manager)
{
    delete static_cast<WinThreadManager*>(manager);
}

} // namespace KUtils
