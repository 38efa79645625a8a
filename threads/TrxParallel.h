// SPDX-License-Identifier: Apache-2.0
/// @file threads/TrxParallel.h
/// @brief The base of the library's parallel computations and its per-thread job.
///
/// A `TrxParallel` splits a range of work into one contiguous piece per job and
/// runs passes over all jobs. With a thread manager each job lives on a thread
/// of the manager from its set-up until the object is destroyed or releases
/// its jobs, blocked between passes (`JobThreads::Held`), or the object holds
/// no thread and each pass borrows the manager's threads for its duration
/// (`JobThreads::PerPass`). Without a manager there is a single job that runs
/// inline on the calling thread. One thread at a time drives an object
/// (set-up, split, passes, release, destruction).
#pragma once

#include "core/TrxArray.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "threads/ThreadHelpers.h"
#include "threads/ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace KUtils {
class NumaTopology;
}

namespace TRXUtils {

class TrxParallel;

/// One worker of a TrxParallel: its piece of the range and the events through
/// which the driving thread hands it passes.
class Job : public KUtils::ThreadProcedure {
public:
    int64_t rangeStart = 0;     ///< first item of the job's piece
    int64_t rangeLength = 1;    ///< rangeEnd - rangeStart once split
    int64_t rangeEnd = 0;       ///< one past the job's last item
    int32_t mode = 0;           ///< the mode of the current pass
    int32_t index = 0;          ///< position in the chain, from 0
    TrxParallel* owner = nullptr;
    Job* next = nullptr;        ///< owned successor in the chain

    platform::Event startEvent{true};    ///< a pass is ready (manual reset)
    platform::Event doneEvent{false};    ///< the job finished its pass
    platform::Event quitEvent{false};    ///< the job must leave its loop
    platform::Event exitedEvent{false};  ///< the job has left its loop

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    /// Deletes the rest of the chain, then, for a job of a managed owner, tells
    /// the worker to quit and waits until it has left its loop.
    ~Job() override;

    /// The worker loop; `first` is the job's index as given to runSingle.
    void run(void* first, int* progress, int threadIndex, int threadCount) override;

    /// The owner's name, or "MTJobWithoutOwner".
    const char* name() override;
};

/// A way to run a member function of any class as the work of a job.
class TMTJobProcHolderInterface {
public:
    virtual ~TMTJobProcHolderInterface() = default;
    /// Does the work of `job` for one pass.
    virtual void call(Job* job) = 0;
};

/// Calls `(object->*method)(job)`; does nothing while `object` is null.
template <class T>
class TMTJobProcHolder : public TMTJobProcHolderInterface {
public:
    using Method = void (T::*)(Job*);

    TMTJobProcHolder(T* object_, Method method_) : object(object_), method(method_) {}

    void call(Job* job) override
    {
        if (object) (object->*method)(job);
    }

    T* object;
    Method method;
};

/// How the jobs of an object with a thread manager use the manager's threads.
enum class JobThreads {
    /// Each job keeps a thread from its set-up until the object releases its
    /// jobs or is destroyed; a pass wakes the kept threads. For objects that
    /// run many passes and live no longer than the work they serve.
    Held,
    /// No thread is kept between passes: each pass is one multi-thread run of
    /// the manager (`ThreadManager::run`), whose threads take the jobs in
    /// turn and are the manager's again when the pass returns; jobs that no
    /// thread took (a thread that could not be started) run on the calling
    /// thread. For long-lived objects, so that the threads they use stay
    /// bounded by the manager whatever number of them is alive. A pass
    /// reports no progress; the sink is handed to the manager's run.
    PerPass,
};

/// Base of every parallel job object of the library.
class TrxParallel {
public:
    /// `manager` null (the library's own use) lets the first set-up take the
    /// most recently registered manager, or run inline when there is none.
    explicit TrxParallel(KUtils::ThreadManager* manager = nullptr,
                         JobThreads jobThreads = JobThreads::Held);
    TrxParallel(const TrxParallel&) = delete;
    TrxParallel& operator=(const TrxParallel&) = delete;

    /// Stops the workers and releases the jobs, handles and holder.
    virtual ~TrxParallel();
    /// The work of one job for one pass; nothing here.
    virtual void processJob(Job* job);
    /// "TrxParallel" here; derived classes give their own.
    virtual const char* name();
    /// 1 while the pass is asked to stop (abortFlag or the sink's abortCode).
    virtual int isAborted();
    /// A new job on the heap.
    virtual Job* createJob();
    /// Unused hook.
    virtual void reservedHook();
    /// The process's default thread count.
    virtual int defaultThreadCount();

    /// Creates the jobs for `threads` workers (-1: the default count; always 1
    /// without a manager), or, when that many jobs exist, only re-applies the
    /// thread placement. `PerPass` jobs are made without threads. `topology` and `nodeEnabled` go to
    /// KUtils::applyThreadAffinity (null: no placement).
    /// @throw std::bad_alloc when the handle array cannot be sized.
    void setupJobs(int threads, KUtils::NumaTopology* topology,
                   TRXUtils::TrxArray<char, int>* nodeEnabled);

    /// Gives each job its piece of [0, total), setting up with the default
    /// count first when there are no jobs.
    void splitRange(int64_t total);

    /// One pass of processJob over all jobs with the given mode; returns when
    /// all have finished. Drops an installed jobProcHolder.
    void run(int mode, ProgressSink* sink);

    /// One pass through the installed jobProcHolder (nothing inline when none
    /// is installed); the jobs keep their mode.
    void runJobProc(ProgressSink* sink);

    /// Waits until every job has finished the current pass, reporting progress
    /// to the sink every 10 ms.
    void waitJobs();

    /// Ends the workers and drops their jobs, handing their threads back to
    /// the manager; the next set-up makes new jobs on the same manager. An
    /// object that works inline, or holds no threads between passes
    /// (`PerPass`), keeps its jobs. Between passes only.
    void releaseJobs();

protected:
    friend class Job;

    KUtils::AtomicInt32 progress;                        ///< reported while waiting
    int32_t jobCount = 0;                                ///< jobs in the chain
    TMTJobProcHolderInterface* jobProcHolder = nullptr;  ///< owned; replaces processJob
    ProgressSink* sink = nullptr;                        ///< of the current pass
    int32_t abortFlag = 0;
    const char* nameText = nullptr;                      ///< name() at the last (re)creation
    Job* jobs = nullptr;                                 ///< owned chain, index order
    TRXUtils::TrxArray<platform::ThreadHandle, int> threadHandles;  ///< one per job
    KUtils::ThreadManager* manager = nullptr;            ///< borrowed; null: inline
    KUtils::AtomicInt32 startedCount;                    ///< jobs started since set-up
    platform::Event allStarted{false};                   ///< set by the last job to start
    /// `PerPass`: the most threads a pass runs on (0: one per job); the
    /// threads then take the jobs in turn.
    int32_t passThreadLimit = 0;

private:
    class PassProcedure;

    // True when each job keeps a thread of the manager between passes.
    bool jobsHoldThreads() const { return manager && jobThreads_ == JobThreads::Held; }
    // `PerPass` with a manager: one pass as a run of the manager; the jobs
    // that no thread took run on the calling thread afterwards.
    void runPassOnManager(ProgressSink* passSink);
    // Takes jobs not yet taken in this pass and does their work, until none
    // is left (any thread of the pass, and the calling thread).
    void takeJobs();

    // Resets the pass state and hands every job its start (workers only).
    void beginPass(ProgressSink* passSink);
    // Deletes the chain; the workers are told to quit all at once, so that
    // they leave in parallel rather than one after the other.
    void deleteJobs();
    // Closes the jobs' thread handles and deletes the jobs: the end of the
    // object, and of its workers when it releases them.
    void endJobs();

    // The manager is looked up once, at the first set-up: an object that
    // started inline has no workers and stays inline.
    bool managerResolved = false;
    const JobThreads jobThreads_;
    std::vector<Job*> jobTable_;         // PerPass: the chain by index
    std::atomic<int32_t> nextJob_{0};    // PerPass: the next job to take in a pass
};

} // namespace TRXUtils
