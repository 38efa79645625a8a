// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.cpp
/// @brief Entering and leaving the frame's recursive spin lock.
#include "cache/RecursiveSpinLock.h"

#include "platform/Thread.h"

namespace {

// A non-zero int32 id of the calling thread (0 marks a free lock).
int32_t threadId()
{
    const int32_t id = static_cast<int32_t>(platform::currentThreadId());
    return id != 0 ? id : -1;
}

} // namespace

void RecursiveSpinLock::enter()
{
    const int32_t self = threadId();
    // Only the holder can have stored its own id, so a match means this
    // thread holds the lock and may touch depth.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    while (flag.exchange(1, std::memory_order_acquire) != 0) {
        platform::cpuRelax();
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

void RecursiveSpinLock::leave()
{
    if (--depth <= 0) {
        depth = 0;
        owner.store(0, std::memory_order_relaxed);
        flag.exchange(0, std::memory_order_release);
    }
}
