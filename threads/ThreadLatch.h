// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadLatch.h
/// @brief The count-down through which the threads of one pool run report
///        their end to the thread that waits for the run.
#pragma once

#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KUtils {

/// One multi-thread run in progress. Latches are reused by later runs, so a
/// waiter trusts only the counter: the event is a wake-up that a thread of an
/// earlier run may still set late, after the latch has been taken again.
struct ThreadLatch {
    std::atomic<int32_t> counter{0};       ///< threads of the run still running
    std::unique_ptr<platform::Event> event;  ///< manual reset; made on first use
    int32_t inUse = 0;                     ///< taken by a run (guarded by the pool's lock)

    /// Prepares the latch for a run of `threads` threads: creates the event
    /// when it has none, sets the counter and unsignals the event. Nothing
    /// when the counter is still above 0.
    void arm(int32_t threads);

    /// One thread of the run is done (or will never run): lowers the counter
    /// and, when that brings it to 0, sets the event.
    /// @return true for the call that brought the counter to 0.
    bool countDown();

    /// Waits up to `timeoutMs` for the run's end.
    /// @return true once the counter has reached 0; false on time-out, also
    ///         when the event was found set while threads still run.
    bool waitDone(int timeoutMs);
};

} // namespace KUtils
