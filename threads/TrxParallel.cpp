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
#include <new>

namespace TRXUtils {
namespace {

// Time a worker has to confirm its exit before it is reported.
constexpr int kExitHandshakeMs = 100;
// Slice of the wait for a pass between two progress reports.
constexpr int kProgressSliceMs = 10;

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
    KUtils::CriticalSection& lock = liveInstancesLock();
    lock.enter();
    if (!g_liveInstances) g_liveInstances = new TrxArray<TrxParallel*, int>();
    g_liveInstances->Append(object);
    lock.leave();
}

void removeLiveInstance(TrxParallel* object)
{
    KUtils::CriticalSection& lock = liveInstancesLock();
    lock.enter();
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
    lock.leave();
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
        if (owner) {
            if (owner->jobProcHolder) {
                owner->jobProcHolder->call(this);
            } else {
                owner->processJob(this);
            }
        }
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
// jobs until none is left.
class TrxParallel::PassProcedure final : public KUtils::MultiThreadProcedure {
public:
    explicit PassProcedure(TrxParallel& owner_) : owner(owner_) {}
    void run(void* /*abortCode*/, int* /*progress*/, int /*threadIndex*/, int /*threadCount*/) override
    {
        owner.takeJobs();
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
    threadHandles.FreeMemory();
}

void TrxParallel::releaseJobs()
{
    if (jobsHoldThreads() && jobs) endJobs();
}

void TrxParallel::setupJobs(int threads, KUtils::NumaTopology* topology,
                            TrxArray<char, int>* nodeEnabled)
{
    if (!managerResolved) {
        managerResolved = true;
        if (!manager) manager = topThreadManager();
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

    if (jobs && threads == jobCount) {
        if (jobsHoldThreads()) {
            KUtils::applyThreadAffinity(static_cast<unsigned>(jobCount), threadHandles.data,
                                        topology, nodeEnabled);
        }
        return;
    }

    deleteJobs();
    nameText = name();
    if (manager) manager->setLowPriority(1);
    jobCount = threads;
    for (platform::ThreadHandle& handle : threadHandles) platform::closeThreadHandle(handle);
    // Every worker writes its own slot as it starts, so the array is sized
    // before the first one runs.
    const int slots = jobsHoldThreads() ? std::max(jobCount, 0) : 0;
    if (!threadHandles.SetSize(slots, nullptr, true)) throw std::bad_alloc();

    Job** tail = &jobs;
    int unstarted = 0;
    for (int i = 0; i < jobCount; ++i) {
        Job* job = createJob();
        job->owner = this;
        job->index = i;
        *tail = job;
        tail = &job->next;
        if (jobsHoldThreads() && manager->runSingle(job, i) < 0) {
            // No thread took the job: count it as started so that the wait
            // below ends, and drop it afterwards. A job without owner neither
            // works nor takes part in the quit handshake.
            job->owner = nullptr;
            ++unstarted;
            if (startedCount.add(1) == jobCount) allStarted.set();
        }
    }

    if (jobsHoldThreads() && jobCount > 0) {
        allStarted.wait();
        if (unstarted > 0) {
            // The started jobs are blocked in their loops until the next pass:
            // close the chain over the dropped ones and renumber it. When none
            // started, the work runs inline from now on.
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
                manager = nullptr;
                jobCount = 1;
                jobs = createJob();
                jobs->owner = this;
            }
        }
        if (manager) {
            KUtils::applyThreadAffinity(static_cast<unsigned>(jobCount), threadHandles.data,
                                        topology, nodeEnabled);
        }
    }
    startedCount.store(0);
    allStarted.reset();
    if (manager && !jobsHoldThreads()) {
        jobTable_.reserve(static_cast<size_t>(std::max(jobCount, 0)));
        for (Job* job = jobs; job; job = job->next) jobTable_.push_back(job);
    }
}

void TrxParallel::splitRange(int64_t total)
{
    if (!jobs) setupJobs(-1, nullptr, nullptr);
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

void TrxParallel::beginPass(ProgressSink* passSink)
{
    sink = passSink;
    progress.store(0);
    abortFlag = 0;
}

void TrxParallel::run(int mode, ProgressSink* passSink)
{
    delete jobProcHolder;
    jobProcHolder = nullptr;
    beginPass(passSink);
    for (Job* job = jobs; job; job = job->next) {
        job->mode = mode;
        if (jobsHoldThreads()) {
            job->doneEvent.reset();
            job->startEvent.set();
        } else if (!manager) {
            processJob(job);
        }
    }
    if (jobsHoldThreads()) {
        waitJobs();
    } else if (manager) {
        runPassOnManager(passSink);
    }
}

void TrxParallel::runJobProc(ProgressSink* passSink)
{
    beginPass(passSink);
    for (Job* job = jobs; job; job = job->next) {
        if (jobsHoldThreads()) {
            job->doneEvent.reset();
            job->startEvent.set();
        } else if (!manager && jobProcHolder) {
            jobProcHolder->call(job);
        }
    }
    if (jobsHoldThreads()) {
        waitJobs();
    } else if (manager) {
        runPassOnManager(passSink);
    }
}

void TrxParallel::runPassOnManager(ProgressSink* passSink)
{
    if (jobCount <= 0) return;
    nextJob_.store(0);
    const int threads = passThreadLimit > 0 ? std::min(jobCount, passThreadLimit) : jobCount;
    PassProcedure pass(*this);
    manager->run(threads, &pass, passSink, 0);
    // A manager that could not start every thread leaves their jobs untaken.
    takeJobs();
}

void TrxParallel::takeJobs()
{
    for (;;) {
        const int32_t i = nextJob_.fetch_add(1);
        if (i >= jobCount) return;
        Job* job = jobTable_[static_cast<size_t>(i)];
        // As a held job's worker does it: the installed holder, else processJob.
        if (jobProcHolder) {
            jobProcHolder->call(job);
        } else {
            processJob(job);
        }
    }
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
