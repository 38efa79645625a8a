// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/EarlierFrameLocks.h
/// @brief The frame lock's earlier waiting schemes, for the tests and
///        benchmarks that compare the lock with them.
///
/// Both have the frame lock's record (flag, owner, depth) and recursion; only
/// the wait for a held lock differs. Leaving exchanges 0 into the flag and
/// wakes nobody.
#pragma once

#include <atomic>
#include <cstdint>

namespace trxtest {

/// Waits until the flag could be exchanged from 0 to 1.
using FlagTake = void (*)(std::atomic<int32_t>& flag);

/// Exchanges 1 into the flag until it was 0, without pause (no sleep, no
/// yield): the first frame lock.
void takeBySpinning(std::atomic<int32_t>& flag);

/// Spins 128 rounds, yields 8 times, then sleeps between looks, 50 us at
/// first and twice as long each time up to 1 ms: the frame lock that came
/// next.
void takeBySpinningYieldingSleeping(std::atomic<int32_t>& flag);

/// A recursive lock with the frame lock's record that waits with `take`.
template <FlagTake take>
struct EarlierFrameLock {
    std::atomic<int32_t> flag{0};
    std::atomic<int32_t> owner{0};
    int32_t depth = 0;

    void enter();
    void leave();
};

using PureSpinLock = EarlierFrameLock<takeBySpinning>;
using SleepingSpinLock = EarlierFrameLock<takeBySpinningYieldingSleeping>;

extern template struct EarlierFrameLock<takeBySpinning>;
extern template struct EarlierFrameLock<takeBySpinningYieldingSleeping>;

} // namespace trxtest
