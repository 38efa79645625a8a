// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadHelpers.h
/// @brief Small thread helpers: atomic counters, the calling thread's handles
///        and priority, and the six-argument thread start.
#pragma once

#include "platform/Thread.h"

#include <atomic>
#include <cstdint>

namespace KUtils {

/// Stores `value` in `target` atomically.
/// @return the previous value.
inline int32_t atomicExchange(std::atomic<int32_t>& target, int32_t value)
{
    return target.exchange(value);
}

/// An int32 changed only atomically; 0 at construction.
class AtomicInt32 {
public:
    AtomicInt32() = default;
    AtomicInt32(const AtomicInt32&) = delete;
    AtomicInt32& operator=(const AtomicInt32&) = delete;

    int32_t load() const { return value_.load(); }
    void store(int32_t v) { value_.store(v); }
    /// Adds `delta`; returns the new value.
    int32_t add(int32_t delta) { return value_.fetch_add(delta) + delta; }
    /// Stores `v`; returns the previous value.
    int32_t exchange(int32_t v) { return atomicExchange(value_, v); }

private:
    std::atomic<int32_t> value_{0};
};

/// A handle to the calling thread that other threads may use.
inline platform::ThreadHandle currentThread() { return platform::currentThread(); }

/// The pseudo-handle: whichever thread uses it (see
/// platform::currentThreadPseudoHandle).
inline platform::ThreadHandle currentThreadPseudoHandle()
{
    return platform::currentThreadPseudoHandle();
}

/// Runs `thread` below normal priority when `low` is non-zero, else normal.
/// @return false when the system refuses (see platform::setThreadLowPriority).
inline bool setThreadLowPriority(const platform::ThreadHandle& thread, int low)
{
    return platform::setThreadLowPriority(thread, low != 0);
}

/// 1 when `thread` runs below normal priority, else 0.
inline int isThreadLowPriority(const platform::ThreadHandle& thread)
{
    return platform::isThreadLowPriority(thread) ? 1 : 0;
}

/// The id of this process.
inline int currentProcessId() { return platform::currentProcessId(); }

/// Names the calling thread for debuggers and process listings (cut to the
/// system's 15 characters); null is ignored.
inline void setThreadName(const char* name) { platform::setCurrentThreadName(name); }

/// The body of a thread started by startThreadEx; its result is the
/// thread's exit code, which nothing here keeps.
using ThreadStartRoutine = unsigned (*)(void* argument);

/// The start flag that asks for a suspended thread; refused (see below).
constexpr unsigned kCreateSuspended = 0x4;

/// Starts a detached thread that runs start(argument), with the six
/// arguments of the C run-time's thread start:
/// - security: ignored; these handles carry no access rights to set;
/// - stackSize: 0 for the system default, below the system minimum raised
///   to it (platform::startThread);
/// - initFlags: only 0. A suspended start (kCreateSuspended) would need a
///   resume that this layer does not offer, so every flag is refused;
/// - threadId: when not null, receives the new thread's id on success.
/// @return the new thread's handle; closed when start is null, a flag is
///         given, stackSize is above INT_MAX or no thread can be started
///         (threadId then untouched).
platform::ThreadHandle startThreadEx(void* security, unsigned stackSize, ThreadStartRoutine start,
                                     void* argument, unsigned initFlags, unsigned* threadId);

} // namespace KUtils
