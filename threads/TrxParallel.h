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
///
/// Work too small to pay for the hand-over to other threads runs on the
/// calling thread: the split takes the fewest items worth a thread, and a
/// split worth one thread makes the passes run inline. A pass started on one of
/// the manager's own threads also runs on that thread, so that the library
/// never waits on a thread of the manager for work it queued on that manager
/// (a host's pool may have a fixed set of threads, all of them busy).
///
/// A job that throws does not end the process: the pass catches it, lets the
/// other jobs finish and rethrows the first exception on the driving thread.
#pragma once

#include "core/TrxArray.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "threads/ThreadHelpers.h"
#include "threads/ThreadManager.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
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
    /// the manager (`ThreadManager::run`), whose threads take the jobs (each
    /// its own share first, then whatever is left) and are the manager's
    /// again when the pass returns; jobs that no thread took (a thread that
    /// could not be started, a run that failed) run on the calling thread.
    /// For long-lived objects, so that the threads they use stay bounded by
    /// the manager whatever number of them is alive. A pass reports no
    /// progress; the sink is handed to the manager's run.
    PerPass,
};

/// Base of every parallel job object of the library.
class TrxParallel {
public:
    /// `manager` null (the library's own use) lets the first set-up take the
    /// most recently registered manager, or run inline when there is none;
    /// the object keeps that choice until releaseManager or its end.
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
    /// without a manager), or, when those jobs exist, only re-applies the
    /// thread placement. `PerPass` jobs are made without threads, two per
    /// thread that a pass may borrow, so that the threads that start first
    /// take the shares of those that start late. `topology` and `nodeEnabled` go to
    /// KUtils::applyThreadAffinity (null: no placement). The earlier jobs end
    /// first; the new ones are committed only once all of them exist.
    /// @throw std::bad_alloc when a job, the job table or the handle array
    ///        cannot be had, or what the manager's runSingle threw: the
    ///        object is then left without jobs (the workers that started have
    ///        ended) and the next set-up makes them anew.
    void setupJobs(int threads, KUtils::NumaTopology* topology,
                   TRXUtils::TrxArray<char, int>* nodeEnabled);

    /// Gives each job its piece of [0, total), setting up with the default
    /// count first when there are no jobs. `minItemsPerThread` is the fewest
    /// items worth a thread of their own: the passes that follow borrow at
    /// most total / minItemsPerThread threads (at least one, at most as many
    /// as set up), which take the jobs' pieces in turn, so that a thread
    /// that starts late finds its share taken by the others; a split worth
    /// one thread runs its passes on the calling thread. 0 (no minimum): as
    /// many threads as set up.
    void splitRange(int64_t total, int64_t minItemsPerThread = 0);

    /// setupJobs, then splitRange, for work that answers memory running out
    /// with a failure of its own: the jobs are made for each piece of work,
    /// and storage that cannot be had for them fails that work only.
    /// @return false when a std::bad_alloc was thrown (the object is then as
    ///         setupJobs leaves it on a throw); any other exception reaches
    ///         the caller.
    bool setupAndSplit(int threads, KUtils::NumaTopology* topology, TRXUtils::TrxArray<char, int>* nodeEnabled,
                       int64_t total, int64_t minItemsPerThread);

    /// The threads that `total` items are worth when a thread needs at least
    /// `minItemsPerThread` of them (at least 1): the rule of splitRange, for
    /// callers that make no jobs for work worth one thread.
    static int64_t threadsWorth(int64_t total, int64_t minItemsPerThread);

    /// One pass of processJob over all jobs with the given mode; returns when
    /// all have finished. Drops an installed jobProcHolder. A job that
    /// throws does not stop the others.
    /// @throw the first exception a job threw, once every job has run;
    ///        std::logic_error, before anything runs, when called from
    ///        inside a pass of this object (a job's own nested pass).
    void run(int mode, ProgressSink* sink);

    /// One pass through the installed jobProcHolder (nothing inline when none
    /// is installed); the jobs keep their mode. Throws as run does.
    void runJobProc(ProgressSink* sink);

    /// Waits until every job has finished the current pass, reporting progress
    /// to the sink every 10 ms.
    void waitJobs();

    /// Ends the workers and drops their jobs, handing their threads back to
    /// the manager; the next set-up makes new jobs on the same manager. An
    /// object that works inline, or holds no threads between passes
    /// (`PerPass`), keeps its jobs. Between passes only.
    void releaseJobs();

    /// Ends the jobs and forgets the manager that set-up took from the
    /// registry, or its finding that none was registered: the next set-up
    /// takes the manager registered then. An object that outlives one piece
    /// of work calls it when that work ends (ManagerLease), so that it keeps
    /// no pointer to a manager that the host may destroy in between. A
    /// manager given to the object stays. Between passes only.
    void releaseManager() noexcept;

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

    /// The most threads the passes after the last split run on (0: as many
    /// as set up, before any split); 1: they run on the calling thread.
    int32_t splitThreads() const { return splitThreads_; }

private:
    class PassProcedure;
    enum class PassKind { Run, JobProc };

    // True when each job keeps a thread of the manager between passes.
    bool jobsHoldThreads() const { return manager && jobThreads_ == JobThreads::Held; }
    // One pass of either kind: refuses a nested pass, runs every job once
    // and rethrows the first exception of a job.
    void pass(PassKind kind, ProgressSink* passSink);
    // True when the pass runs every job on the calling thread: no manager, a
    // split worth one thread, or a `PerPass` pass asked for on one of the
    // manager's own threads or set up for one thread.
    bool passOnCallingThread();
    // `PerPass` with a manager: one pass as a run of the manager; the jobs
    // that no thread took run on the calling thread afterwards.
    void runPassOnManager(ProgressSink* passSink, int threads);
    // Takes jobs not yet taken in this pass and does their work: thread
    // `thread` of `threads` first its own share (jobs thread, thread +
    // threads, ...), then any job left; -1 only what is left.
    void takeJobs(int thread, int threads);
    // The work of one job for the pass: the installed holder, else
    // processJob. An exception is kept for the driving thread.
    void doJob(Job* job) noexcept;
    // Keeps the first exception of the pass.
    void keepFailure() noexcept;

    // Makes `count` jobs and commits them once all exist (with their table or
    // handle slots); on a throw the object keeps no jobs.
    void makeJobs(int count);
    // `Held`: starts a worker per job, drops the jobs that no thread took
    // (inline when none did) and places the workers. Ends all of them and
    // rethrows when the manager's runSingle throws.
    void startWorkers(KUtils::NumaTopology* topology, TRXUtils::TrxArray<char, int>* nodeEnabled);
    // Resets the pass state.
    void beginPass(ProgressSink* passSink);
    // Deletes the chain; the workers are told to quit all at once, so that
    // they leave in parallel rather than one after the other.
    void deleteJobs();
    // Closes the jobs' thread handles and deletes the jobs: the end of the
    // object, and of its workers when it releases them.
    void endJobs();

    // The manager is looked up at the first set-up and again at the first
    // after releaseManager: in between, an object that started inline has no
    // workers and stays inline.
    bool managerResolved = false;
    // The manager, or its absence, came from the registry.
    bool managerLookedUp_ = false;
    const JobThreads jobThreads_;
    int32_t threadLimit_ = 0;            // threads a pass may borrow (or held workers)
    int32_t splitThreads_ = 0;           // see splitThreads()
    std::vector<Job*> jobTable_;         // PerPass: the chain by index
    // PerPass: per job, taken in the current pass.
    std::unique_ptr<std::atomic<bool>[]> taken_;
    // Set while a pass runs: a pass asked for meanwhile is a job's nested pass.
    std::atomic<bool> passActive_{false};
    // The first exception of the current pass, kept by whichever thread
    // sets failed_ first; read by the driving thread after the pass.
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;
};

/// One piece of work of a long-lived object (a frame's decoder, its bounds
/// job): however the scope ends, the object then drops the manager that its
/// set-up took from the registry (TrxParallel::releaseManager), and the next
/// piece of work uses the manager registered when it starts.
class ManagerLease {
public:
    explicit ManagerLease(TrxParallel& object) : object_(object) {}
    ~ManagerLease() { object_.releaseManager(); }
    ManagerLease(const ManagerLease&) = delete;
    ManagerLease& operator=(const ManagerLease&) = delete;

private:
    TrxParallel& object_;
};

} // namespace TRXUtils
