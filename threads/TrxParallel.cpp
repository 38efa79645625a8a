// SPDX-License-Identifier: Apache-2.0
/// @file threads/TrxParallel.cpp
/// @brief Set-up, range split, passes and teardown of parallel jobs.
#include "threads/TrxParallel.h"

#include "core/Log.h"
#include "threads/CriticalSection.h"
#include "threads/NumaTopology.h"
#include "threads/ThreadCount.h"
#include "threads/ThreadManagerRegistry.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

namespace TRXUtils {
namespace {

// Time a worker has to confirm its exit before it is reported.
constexpr int kExitHandshakeMs = 100;
// Slice of the wait for a pass between two progress reports.
constexpr int kProgressSliceMs = 10;
// Jobs made per thread that a pass may borrow (`PerPass`).
constexpr int kJobsPerBorrowedThread = 2;
// What a job's pass on its own object is refused with.
constexpr char kNestedPass[] = "TrxParallel: a pass was asked for from inside a pass of the same object";

// Every live TrxParallel of the process. Nothing reads it; it exists only
// while not empty. Decoders are made and dropped on any host thread, so every
// change goes through the lock (a function-local static, ready before the
// first object of any translation unit is made).
TrxArray<TrxParallel*, int>* g_liveInstances = nullptr;

KUtils::CriticalSection& liveInstancesLock()
{
    static KUtils::CriticalSection lock;
    return lock;
}

void addLiveInstance(TrxParallel* object)
{
    std::lock_guard<KUtils::CriticalSection> guard(liveInstancesLock());
    if (!g_liveInstances) g_liveInstances = new TrxArray<TrxParallel*, int>();
    g_liveInstances->Append(object);
}

void removeLiveInstance(TrxParallel* object)
{
    std::lock_guard<KUtils::CriticalSection> guard(liveInstancesLock());
    if (g_liveInstances) {
        TrxArray<TrxParallel*, int>& list = *g_liveInstances;
        for (int i = 0; i < list.count; ++i) {
            if (list[i] == object) {
                list.Remove(i, 1, false, false);
                break;
            }
        }
        if (list.count == 0) {
            delete g_liveInstances;
            g_liveInstances = nullptr;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Job

Job::~Job()
{
    // The chain comes down from its last job to its first.
    delete next;
    next = nullptr;
    if (owner && owner->jobsHoldThreads()) {
        quitEvent.set();
        if (!exitedEvent.wait(kExitHandshakeMs)) {
            KUtils::logPrintf("#job of %s did not exit properly\n",
                              owner->nameText ? owner->nameText : "");
            // The worker still runs on this job: it must be out of the loop
            // before the job and its events are released.
            exitedEvent.wait();
        }
    }
}

void Job::run(void* /*first: the job's index*/, int* /*progress*/, int /*threadIndex*/,
              int /*threadCount*/)
{
    if (owner) {
        owner->threadHandles[index] = platform::currentThread();
        // The count is read before the increment: once the last job has
        // counted itself, set-up may change it.
        const int32_t expected = owner->jobCount;
        if (owner->startedCount.add(1) == expected) owner->allStarted.set();
    }
    for (;;) {
        const bool quitTaken = platform::Event::waitAny(startEvent, quitEvent) == 1;
        if (!startEvent.wait(0)) {
            exitedEvent.set();
            return;
        }
        startEvent.reset();
        if (owner) owner->doJob(this);
        doneEvent.set();
        if (quitTaken) {
            // The quit was taken together with this start: leave after it.
            exitedEvent.set();
            return;
        }
    }
}

const char* Job::name() { return owner ? owner->name() : "MTJobWithoutOwner"; }

// ---------------------------------------------------------------------------
// TrxParallel

// The work item of a PerPass pass: each thread of the manager's run takes
// its share of the jobs, then whatever is left. Nothing escapes into the
// manager: a job's exception is kept for the driving thread.
class TrxParallel::PassProcedure final : public KUtils::MultiThreadProcedure {
public:
    explicit PassProcedure(TrxParallel& owner_) : owner(owner_) {}
    void run(void* /*abortCode*/, int* /*progress*/, int threadIndex, int threadCount) override
    {
        owner.takeJobs(threadIndex, threadCount);
    }
    const char* name() override { return owner.nameText; }

private:
    TrxParallel& owner;
};

TrxParallel::TrxParallel(KUtils::ThreadManager* manager_, JobThreads jobThreads)
    : manager(manager_), managerResolved(manager_ != nullptr), jobThreads_(jobThreads)
{
    addLiveInstance(this);
}

TrxParallel::~TrxParallel()
{
    endJobs();  // quits the workers while `manager` is still known
    manager = nullptr;
    removeLiveInstance(this);
    delete jobProcHolder;
    jobProcHolder = nullptr;
}

void TrxParallel::processJob(Job* /*job*/) {}

const char* TrxParallel::name() { return "TrxParallel"; }

int TrxParallel::isAborted()
{
    if (abortFlag != 0) return 1;
    return sink && sink->abortCode() != 0 ? 1 : 0;
}

Job* TrxParallel::createJob() { return new Job(); }

void TrxParallel::reservedHook() {}

int TrxParallel::defaultThreadCount() { return KUtils::getDefaultThreadCount(); }

void TrxParallel::deleteJobs()
{
    jobTable_.clear();
    taken_.reset();
    if (jobsHoldThreads()) {
        for (Job* job = jobs; job; job = job->next) {
            if (job->owner) job->quitEvent.set();
        }
    }
    delete jobs;
    jobs = nullptr;
}

void TrxParallel::endJobs()
{
    for (platform::ThreadHandle& handle : threadHandles) platform::closeThreadHandle(handle);
    deleteJobs();
    jobCount = 0;
    threadLimit_ = 0;
    threadHandles.FreeMemory();
}

void TrxParallel::releaseJobs()
{
    if (jobsHoldThreads() && jobs) endJobs();
}

void TrxParallel::releaseManager() noexcept
{
    if (!managerLookedUp_) return;
    // The jobs were made for that manager (or for none): the next set-up
    // makes them for the one it finds.
    endJobs();
    manager = nullptr;
    managerResolved = false;
    managerLookedUp_ = false;
}

void TrxParallel::setupJobs(int threads, KUtils::NumaTopology* topology,
                            TrxArray<char, int>* nodeEnabled)
{
    if (!managerResolved) {
        managerResolved = true;
        if (!manager) {
            manager = topThreadManager();
            managerLookedUp_ = true;
        }
    }
    if (!manager) {
        KUtils::debugPrintf("Using TrxParallel without a thread manager. The code will run in "
                            "single threaded mode\n");
        KUtils::debugPrintf("Please check the %s implementation.\n", name());
        if (threads != -1) {
            KUtils::debugPrintf("Using TrxParallel without threadManager with 'threads' != "
                                "-1!When the thread manager is missing 'threads' value is FORCED "
                                "to 1.This may BREAK YOUR code!\n");
        }
        threads = 1;
    } else if (threads == -1) {
        threads = defaultThreadCount();
    }

    // Jobs that borrow threads per pass are cut finer than the threads, so
    // that the threads that start first take the shares of those that start
    // late.
    const bool borrows = manager && !jobsHoldThreads();
    const int64_t wanted = borrows ? int64_t{std::max(threads, 0)} * kJobsPerBorrowedThread
                                   : int64_t{std::max(threads, 0)};
    if (wanted > INT32_MAX) throw std::bad_alloc();
    if (jobs && wanted == jobCount) {
        if (jobsHoldThreads()) {
            KUtils::applyThreadAffinity(static_cast<unsigned>(jobCount), threadHandles.data,
                                        topology, nodeEnabled);
        }
        return;
    }

    endJobs();
    nameText = name();
    if (manager) manager->setLowPriority(1);
    splitThreads_ = 0;
    makeJobs(static_cast<int>(wanted));
    threadLimit_ = borrows ? std::max(threads, 0) : jobCount;
    if (jobsHoldThreads() && jobCount > 0) startWorkers(topology, nodeEnabled);
}

void TrxParallel::makeJobs(int count)
{
    // The chain is owned by its first job. No job has an owner yet, so
    // dropping them on a throw needs no quit handshake.
    std::unique_ptr<Job> chain;
    Job* last = nullptr;
    for (int i = 0; i < count; ++i) {
        Job* job = createJob();
        job->index = i;
        if (last) {
            last->next = job;
        } else {
            chain.reset(job);
        }
        last = job;
    }
    std::vector<Job*> table;
    std::unique_ptr<std::atomic<bool>[]> taken;
    if (manager && !jobsHoldThreads()) {
        table.reserve(static_cast<size_t>(count));
        for (Job* job = chain.get(); job; job = job->next) table.push_back(job);
        taken.reset(new std::atomic<bool>[static_cast<size_t>(count)]());
    }
    // Every worker writes its own slot as it starts, so the array is sized
    // before the first one runs.
    if (jobsHoldThreads() && !threadHandles.SetSize(count, nullptr, true)) throw std::bad_alloc();

    jobs = chain.release();
    jobCount = count;
    jobTable_.swap(table);
    taken_ = std::move(taken);
    for (Job* job = jobs; job; job = job->next) job->owner = this;
}

void TrxParallel::startWorkers(KUtils::NumaTopology* topology, TrxArray<char, int>* nodeEnabled)
{
    int unstarted = 0;
    std::exception_ptr failure;
    for (Job* job = jobs; job; job = job->next) {
        int started = -1;
        if (!failure) {
            try {
                started = manager->runSingle(job, job->index);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (started < 0) {
            // No thread took the job: count it as started so that the wait
            // below ends, and drop it afterwards. A job without owner neither
            // works nor takes part in the quit handshake.
            job->owner = nullptr;
            ++unstarted;
            if (startedCount.add(1) == jobCount) allStarted.set();
        }
    }
    allStarted.wait();
    startedCount.store(0);
    allStarted.reset();
    if (failure) {
        // The workers that started are blocked in their loops: end them all.
        endJobs();
        std::rethrow_exception(failure);
    }

    if (unstarted > 0) {
        // Close the chain over the dropped jobs and renumber it.
        int kept = 0;
        for (Job** link = &jobs; *link;) {
            Job* job = *link;
            if (job->owner) {
                threadHandles[kept] = threadHandles[job->index];
                job->index = kept++;
                link = &job->next;
            } else {
                *link = job->next;
                job->next = nullptr;
                delete job;
            }
        }
        jobCount = kept;
        threadHandles.SetSize(kept, nullptr, true);
        if (kept == 0) {
            // None started: the work runs inline from now on. Made before the
            // manager is dropped, so that a throw leaves a consistent object.
            Job* lone = createJob();
            lone->owner = this;
            manager = nullptr;
            jobs = lone;
            jobCount = 1;
            threadLimit_ = 1;
            return;
        }
        threadLimit_ = kept;
    }
    KUtils::applyThreadAffinity(static_cast<unsigned>(jobCount), threadHandles.data, topology,
                                nodeEnabled);
}

bool TrxParallel::setupAndSplit(int threads, KUtils::NumaTopology* topology, TrxArray<char, int>* nodeEnabled,
                                int64_t total, int64_t minItemsPerThread)
{
    try {
        setupJobs(threads, topology, nodeEnabled);
        splitRange(total, minItemsPerThread);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TrxParallel::splitRange(int64_t total, int64_t minItemsPerThread)
{
    if (!jobs) setupJobs(-1, nullptr, nullptr);
    splitThreads_ = threadLimit_;
    if (minItemsPerThread > 0 && threadLimit_ > 1) {
        splitThreads_ = static_cast<int>(
            std::min<int64_t>(threadsWorth(total, minItemsPerThread), threadLimit_));
    }
    int64_t start = 0;
    int i = 1;
    for (Job* job = jobs; job; job = job->next, ++i) {
        job->rangeStart = start;
        // The 128-bit product keeps total * i exact for any 64-bit total.
        job->rangeEnd = i == jobCount
                            ? total
                            : static_cast<int64_t>(static_cast<__int128>(total) * i / jobCount);
        job->rangeLength = job->rangeEnd - job->rangeStart;
        start = job->rangeEnd;
    }
}

int64_t TrxParallel::threadsWorth(int64_t total, int64_t minItemsPerThread)
{
    if (minItemsPerThread <= 0) return std::max<int64_t>(total, 1);
    return std::max<int64_t>(total / minItemsPerThread, 1);
}

void TrxParallel::beginPass(ProgressSink* passSink)
{
    sink = passSink;
    progress.store(0);
    abortFlag = 0;
    failed_.store(false);
    failure_ = nullptr;
}

void TrxParallel::run(int mode, ProgressSink* passSink)
{
    // Checked before anything changes: a job's nested pass would drop the
    // holder and reset the jobs under the pass it runs in.
    if (passActive_.load()) throw std::logic_error(kNestedPass);
    delete jobProcHolder;
    jobProcHolder = nullptr;
    for (Job* job = jobs; job; job = job->next) job->mode = mode;
    pass(PassKind::Run, passSink);
}

void TrxParallel::runJobProc(ProgressSink* passSink) { pass(PassKind::JobProc, passSink); }

void TrxParallel::pass(PassKind kind, ProgressSink* passSink)
{
    if (passActive_.exchange(true)) throw std::logic_error(kNestedPass);
    struct PassScope {
        std::atomic<bool>& active;
        ~PassScope() { active.store(false); }
    } scope{passActive_};

    beginPass(passSink);
    if (!jobs) return;
    // Without a manager runJobProc has nothing but the holder to call.
    if (kind == PassKind::JobProc && !manager && !jobProcHolder) return;
    if (passOnCallingThread()) {
        for (Job* job = jobs; job; job = job->next) doJob(job);
    } else if (jobsHoldThreads()) {
        for (Job* job = jobs; job; job = job->next) {
            job->doneEvent.reset();
            job->startEvent.set();
        }
        waitJobs();
    } else {
        runPassOnManager(passSink, splitThreads_ > 0 ? splitThreads_ : threadLimit_);
    }
    if (failed_.load()) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        failed_.store(false);
        std::rethrow_exception(failure);
    }
}

bool TrxParallel::passOnCallingThread()
{
    if (!manager || splitThreads_ == 1) return true;
    if (jobsHoldThreads()) return false;
    // A thread of the manager that waited here for work queued on that
    // manager could wait for ever: a pool of fixed threads may have none
    // free, all of them waiting the same way.
    return threadLimit_ <= 1 || manager->currentThreadIndex() >= 0;
}

void TrxParallel::runPassOnManager(ProgressSink* passSink, int threads)
{
    for (int j = 0; j < jobCount; ++j) taken_[j].store(false, std::memory_order_relaxed);
    PassProcedure pass(*this);
    try {
        manager->run(threads, &pass, passSink, 0);
    } catch (...) {
        // The run gave no threads (or fewer than asked): what none of them
        // took runs here, as for threads that could not be started.
        KUtils::debugPrintf("%s: the thread manager's run failed; the pass goes on on the "
                            "calling thread\n",
                            nameText ? nameText : "");
    }
    // A manager that could not start every thread leaves their jobs untaken.
    takeJobs(-1, 0);
}

void TrxParallel::takeJobs(int thread, int threads)
{
    const int count = jobCount;
    const auto take = [&](int j) {
        std::atomic<bool>& flag = taken_[j];
        if (!flag.load(std::memory_order_relaxed) && !flag.exchange(true)) doJob(jobTable_[static_cast<size_t>(j)]);
    };
    // The own share first keeps a job on the same pool thread from pass to
    // pass, with its data in that processor's caches.
    if (thread >= 0 && thread < threads) {
        for (int j = thread; j < count; j += threads) take(j);
    }
    for (int j = 0; j < count; ++j) take(j);
}

void TrxParallel::doJob(Job* job) noexcept
{
    try {
        if (jobProcHolder) {
            jobProcHolder->call(job);
        } else {
            processJob(job);
        }
    } catch (...) {
        keepFailure();
    }
}

void TrxParallel::keepFailure() noexcept
{
    bool first = false;
    if (failed_.compare_exchange_strong(first, true)) failure_ = std::current_exception();
}

void TrxParallel::waitJobs()
{
    // Inline passes and passes on borrowed threads are over when they
    // return; there is nothing to wait for.
    if (!jobsHoldThreads()) return;
    for (Job* job = jobs; job; job = job->next) {
        while (!job->doneEvent.wait(kProgressSliceMs)) {
            if (sink) {
                sink->setProgress(progress.load());
                sink->pumpMessages();
            }
        }
    }
}

} // namespace TRXUtils
