// SPDX-License-Identifier: Apache-2.0
/// @file platform/Thread.h
/// @brief Thread identity, handles, names, priority and processor affinity.
///
/// A `ThreadHandle` names one kernel thread by its thread id. It is a plain
/// value: duplicating it is a copy, closing it forgets the id. Unlike a kernel
/// handle it does not keep the thread alive, so it is meaningful only while
/// the thread runs; every user in the library holds handles of threads that
/// are blocked in its own workers until it lets them go.
#pragma once

#include <cstdint>

namespace platform {

/// The `tid` of the pseudo-handle: no thread has it.
constexpr int kCallingThreadTid = -1;

/// A thread of this process; `tid` 0 means no thread (a closed handle),
/// kCallingThreadTid whichever thread uses the handle (a pseudo-handle).
struct ThreadHandle {
    int tid = 0;

    /// True while the handle names a thread (the pseudo-handle included).
    bool isOpen() const { return tid != 0; }
    /// True for the pseudo-handle.
    bool isPseudo() const { return tid == kCallingThreadTid; }
};

/// A handle to the calling thread, valid in any thread (a "real" handle, as
/// opposed to the pseudo-handle below).
ThreadHandle currentThread();

/// The pseudo-handle: it stands for the thread that uses it, so the same
/// value given to another thread means that other thread. It needs no
/// closing; use currentThread() for a handle that names this thread
/// elsewhere.
ThreadHandle currentThreadPseudoHandle();

/// Forgets the thread that `handle` names; a closed handle stays closed.
void closeThreadHandle(ThreadHandle& handle);

/// The calling thread's id, unique among the live threads of the process.
/// The kernel is asked once per thread; later calls make no system call.
uint64_t currentThreadId();

/// The calling thread's id as the kernel tells it at each call (a system
/// call every time); currentThreadId() gives the same id without one.
int kernelThreadId();

/// The id of this process.
int currentProcessId();

/// Gives the calling thread a name that debuggers and process listings show.
/// Names are cut to the system's limit of 15 characters; null is ignored.
void setCurrentThreadName(const char* name);

/// Processors are numbered in groups of 64: processor g * 64 + b is bit b of
/// group g.
constexpr int kProcessorsPerGroup = 64;

/// Restricts `thread` to the processors of `mask` in processor group `group`.
/// @return false when the handle is closed, the mask is empty or the system
///         refuses (a thread that has ended, processors outside the allowed
///         set).
bool setThreadGroupAffinity(const ThreadHandle& thread, uint16_t group, uint64_t mask);

/// Lowers `thread` below normal priority when `low`, else back to normal.
/// Lowering needs no privilege; returning to normal once lowered needs the
/// right to raise a priority, without which the call fails and the thread
/// stays low.
/// @return false when the system refuses.
bool setThreadLowPriority(const ThreadHandle& thread, bool low);

/// True when `thread` runs below normal priority.
bool isThreadLowPriority(const ThreadHandle& thread);

/// The body of a thread started by `startThread`.
using ThreadMain = void (*)(void* argument);

/// Starts a thread that runs `main(argument)` and ends when it returns; the
/// thread is not joined by anyone. `stackSize` 0 takes the system default;
/// a size below the system minimum is raised to it. Returns once the new
/// thread is running, so that the handle is usable at once.
/// @return false (handle closed) when the system cannot start a thread, or
///         when a failure was injected with `injectThreadStartFailures`.
bool startThread(ThreadMain main, void* argument, int stackSize, ThreadHandle& handle);

/// Test hook: the next `count` calls of `startThread` fail as if the system
/// had no resources left (0 disarms).
void injectThreadStartFailures(int count);

/// Suspends the calling thread for `ms` milliseconds.
void sleepMs(int ms);

/// Suspends the calling thread for at least `us` microseconds.
void sleepMicroseconds(int us);

/// Offers the calling thread's processor to another thread that is ready to
/// run; returns at once when there is none.
void yieldThread();

/// A hint to the processor inside a spin-wait loop.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace platform
