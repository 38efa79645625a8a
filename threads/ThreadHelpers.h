// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadHelpers.h
/// @brief Small thread helpers: atomic counters and the calling thread's handle
///        and priority.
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

} // namespace KUtils
