// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.cpp
/// @brief Entering and leaving the frame's recursive spin lock.
#include "cache/RecursiveSpinLock.h"

#include "platform/Thread.h"

#include <algorithm>

namespace {

// A waiter first spins (the lock is mostly held for a moment: a look at a
// channel that is already present), then offers its processor to others a
// few times, then sleeps between looks, twice as long each time up to a
// limit. Without that, threads waiting for a decoding take the processors
// that the decoding thread needs whenever there are more of them than
// processors. The longest sleep is short against the decoding of one
// channel (tens of milliseconds for 256^3 voxels).
constexpr int kSpinsBeforeYield = 128;
constexpr int kYieldsBeforeSleep = 8;
constexpr int kFirstSleepMicroseconds = 50;
constexpr int kLongestSleepMicroseconds = 1000;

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
    int waits = 0;
    int sleep = kFirstSleepMicroseconds;
    while (flag.exchange(1, std::memory_order_acquire) != 0) {
        // Wait with plain loads, so that waiters do not keep taking the
        // flag's cache line from each other, and exchange only when free.
        do {
            if (waits < kSpinsBeforeYield) {
                ++waits;
                platform::cpuRelax();
            } else if (waits < kSpinsBeforeYield + kYieldsBeforeSleep) {
                ++waits;
                platform::yieldThread();
            } else {
                platform::sleepMicroseconds(sleep);
                sleep = std::min(2 * sleep, kLongestSleepMicroseconds);
            }
        } while (flag.load(std::memory_order_relaxed) != 0);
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
