// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/EarlierFrameLocks.cpp
/// @brief The frame lock's earlier waiting schemes.
#include "tests/support/EarlierFrameLocks.h"

#include "platform/Thread.h"

#include <algorithm>

namespace trxtest {
namespace {

// waits counts failed looks: the first 128 pause the CPU, the next 8 yield the thread, and every
// later one sleeps.
constexpr int kSpinsBeforeYield = 128;
constexpr int kYieldsBeforeSleep = 8;
constexpr int kFirstSleepMicroseconds = 50;
constexpr int kLongestSleepMicroseconds = 1000;

int32_t threadId()
{
    const int32_t id = static_cast<int32_t>(platform::currentThreadId());
    // owner uses 0 for no owner, so a thread whose id converts to 0 is given -1 and never looks
    // like a free lock.
    return id != 0 ? id : -1;
}

} // namespace

void takeBySpinning(std::atomic<int32_t>& flag)
{
    // exchange returns the previous value, so the loop ends on the exchange that found 0 and set
    // 1.
    while (flag.exchange(1, std::memory_order_acquire) != 0) {
    }
}

void takeBySpinningYieldingSleeping(std::atomic<int32_t>& flag)
{
    int waits = 0;
    int sleep = kFirstSleepMicroseconds;
    while (flag.exchange(1, std::memory_order_acquire) != 0) {
        // The inner loop only reads the flag and tries the exchange again once it reads 0; waits
        // keeps counting across those retries.
        do {
            if (waits < kSpinsBeforeYield) {
                ++waits;
                platform::cpuRelax();
            } else if (waits < kSpinsBeforeYield + kYieldsBeforeSleep) {
                ++waits;
                platform::yieldThread();
            } else {
                platform::sleepMicroseconds(sleep);
                // Sleeps double from 50 us: 50, 100, 200, 400, 800, then 1000 for every later
                // look.
                sleep = std::min(2 * sleep, kLongestSleepMicroseconds);
            }
        } while (flag.load(std::memory_order_relaxed) != 0);
    }
}

template <FlagTake take>
void EarlierFrameLock<take>::enter()
{
    const int32_t self = threadId();
    // Only this thread can have stored its own id, so a match means a nested enter, which just
    // deepens the count.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    take(flag);
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

template <FlagTake take>
void EarlierFrameLock<take>::leave()
{
    // depth is clamped at 0 if leave runs more often than enter; owner is cleared before the
    // release exchange opens the flag to the next thread.
    if (--depth <= 0) {
        depth = 0;
        owner.store(0, std::memory_order_relaxed);
        flag.exchange(0, std::memory_order_release);
    }
}

template struct EarlierFrameLock<takeBySpinning>;
template struct EarlierFrameLock<takeBySpinningYieldingSleeping>;

} // namespace trxtest
