// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/BlockingSpinLock.h
/// @brief The frame lock's third waiting scheme, for the tests and benchmarks
///        that compare the lock with it: it spins, then blocks its waiters on
///        the lock word, wakes one at each leave and keeps the lock for a
///        waiter that has waited a millisecond.
///
/// It asks the kernel for the thread's id at each enter, and a leave from a
/// thread that does not hold it frees it, as that lock did.
#pragma once

#include <atomic>
#include <cstdint>

namespace trxtest {

/// {flag: the lock word (bits below), owner, depth}, as the frame lock.
struct BlockingSpinLock {
    /// A thread holds the lock.
    static constexpr int32_t kHeld = 1;
    /// A thread may be blocked on the word; the leave that sees it wakes one.
    static constexpr int32_t kSleepers = 2;
    /// A waiter has waited too long: only it and woken waiters may take it.
    static constexpr int32_t kStarving = 4;

    std::atomic<int32_t> flag{0};
    std::atomic<int32_t> owner{0};
    int32_t depth = 0;

    void enter();
    void leave();
};

} // namespace trxtest
