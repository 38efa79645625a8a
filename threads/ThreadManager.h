// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadManager.h
/// @brief The thread-manager interface, its work items and the progress sink.
///
/// Hosts implement `KUtils::ThreadManager` and `ProgressSink` and pass them
/// into the library, so the order of the virtual operations below is a binary
/// contract: never insert, remove or reorder one. This header includes nothing
/// of the library and may be included by hosts as it is.
#pragma once

#include <cstdint>

/// The caller's progress and abort interface, implemented only by hosts. The
/// library calls exactly these operations. It is never deleted through this
/// interface: the host owns its sink.
class ProgressSink {
public:
    /// The amount of work done so far.
    virtual void setProgress(int done) = 0;
    /// Non-zero asks running work to stop.
    virtual int abortCode() = 0;
    /// Non-zero when the waiting thread must keep serving its window messages.
    virtual int pumpsMessages() = 0;
    /// Serves the waiting thread's pending window messages.
    virtual void pumpMessages() = 0;
    /// A printf-style message; the library passes 0 and 30000 as the two ints.
    virtual void log(int kind, int level, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    /// Called once before the threads of a ThreadManager::run start.
    virtual void beginThreads() = 0;
    /// Called once after all threads of a ThreadManager::run have finished.
    virtual void endThreads() = 0;

protected:
    ProgressSink() = default;
    ProgressSink(const ProgressSink&) = default;
    ProgressSink& operator=(const ProgressSink&) = default;
    ~ProgressSink() = default;
};

namespace KUtils {

/// A work item without data, handed to a thread manager.
class ThreadProcedure {
public:
    /// The work. For work started by ThreadManager::run, `first` is the
    /// address of the procedure's abort code (an int*), `progress` a per-thread
    /// counter the work raises as it goes, and threadIndex/threadCount place
    /// the thread in the run. For work started by runSingle, `first` is the
    /// argument given to runSingle and the other three carry nothing.
    virtual void run(void* first, int* progress, int threadIndex, int threadCount) = 0;
    /// A name for the executing thread, shown by debuggers; null for none.
    virtual const char* name() = 0;
    virtual ~ThreadProcedure() = default;

protected:
    ThreadProcedure() = default;
    ThreadProcedure(const ThreadProcedure&) = default;
    ThreadProcedure& operator=(const ThreadProcedure&) = default;
};

/// The work item of ThreadManager::run.
class MultiThreadProcedure : public ThreadProcedure {
public:
    /// Base value the manager adds to the threads' counters when it reports
    /// progress.
    int32_t progress = 0;
    /// 0 while the work may go on; each thread gets its address as `first`
    /// and stops when it turns non-zero.
    int32_t abortCode = 0;
};

static_assert(sizeof(MultiThreadProcedure) == sizeof(void*) + 2 * sizeof(int32_t),
              "MultiThreadProcedure: the interface, then progress and abortCode");

/// The thread-manager interface. It has no virtual destructor: a manager is
/// destroyed through its concrete type by whoever made it.
class ThreadManager {
public:
    /// Asks every thread of the manager to end and waits for them within a
    /// bounded time; with `force`, threads that do not end in time are killed.
    virtual void terminateAll(bool force) = 0;

    /// Runs `procedure` on `threads` threads at once (0: the default thread
    /// count) and returns when all have finished. While it waits it polls
    /// `sink` (may be null); with `reportProgress` non-zero it reports the
    /// procedure's progress plus all thread counters.
    ///
    /// What the library asks of a host's run, and what it gives:
    /// - It calls run only on threads for which currentThreadIndex() returns
    ///   -1: work asked for on one of the manager's own threads runs on that
    ///   thread. A run may therefore queue its calls for a fixed set of
    ///   threads and wait for them.
    /// - Its procedures take their work from a common pool: the calls may be
    ///   made in any order, on any threads, one after another on one thread,
    ///   or fewer than asked (none at all). Work that no call took is done on
    ///   the calling thread after run returns; fewer threads only cost time.
    /// - Its procedures throw nothing out of ThreadProcedure::run.
    /// - run may throw (a failed allocation); the library then does the work
    ///   on the calling thread. Whether it returns or throws, no thread may
    ///   still be inside the procedure afterwards: it lives on the caller's
    ///   stack.
    /// - While it waits in run the calling thread may hold the lock of the
    ///   frame or particle channel being decoded. Calls queued behind host
    ///   work that waits for that same frame never start: a host that reads
    ///   one frame from the pool's threads and from other threads at once
    ///   must leave the pool a thread that does not wait for the frame.
    /// @return the procedure's abortCode (0: ran to the end).
    virtual int run(int threads, MultiThreadProcedure* procedure, ProgressSink* sink,
                    int reportProgress) = 0;

    /// Threads given work afterwards run below normal priority when `on` is
    /// non-zero, at normal priority otherwise.
    virtual void setLowPriority(int on) = 0;

    /// Starts procedure->run(argument, ...) on a thread of its own and returns
    /// at once: never on the calling thread, never waiting for it, one thread
    /// per call (the procedure may block its thread until told to quit).
    /// @return -1 when no thread could be started for the procedure (it will
    ///         never run); any other value is manager-specific. Parallel jobs
    ///         drop a job whose start returned -1, and run inline when none
    ///         started. A runSingle that throws must not run the procedure;
    ///         the parallel jobs then end the ones they started and pass the
    ///         exception on.
    virtual int runSingle(ThreadProcedure* procedure, intptr_t argument) = 0;

    /// Stack size in bytes of threads started afterwards; 0: system default.
    virtual void setStackSize(int bytes) = 0;

    /// The index of the calling thread within the work it runs (0 for work
    /// started by runSingle), or -1 when the thread is not the manager's.
    /// The library relies on -1 only for threads that the manager does not
    /// run: any other value, on any thread that runs the manager's work, makes
    /// it do its work on that thread instead of calling run.
    virtual int currentThreadIndex() = 0;

protected:
    ThreadManager() = default;
    ThreadManager(const ThreadManager&) = default;
    ThreadManager& operator=(const ThreadManager&) = default;
    ~ThreadManager() = default;
};

} // namespace KUtils
