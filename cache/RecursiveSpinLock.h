// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.h
/// @brief The frame's lock that its holder may enter again: it spins a moment,
///        then blocks its waiters in the kernel, and lets none of them starve.
///
/// The record is part of the frame's layout (three int32 fields), which the
/// import plug-ins share, so its fields keep their widths. `flag` and `owner`
/// are read by threads that do not hold the lock and are therefore atomics of
/// the same size and alignment as the plain fields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/// {flag: the lock word, 0 when free and nobody waits (bits below);
///  owner: id of the holding thread, 0 when free;
///  depth: the holder's nesting count}.
struct RecursiveSpinLock {
    /// Bits of `flag`.
    /// A thread holds the lock.
    static constexpr int32_t kHeld = 1;
    /// A thread may be blocked on the word; the leave that sees it wakes one.
    static constexpr int32_t kSleepers = 2;
    /// A waiter has waited too long behind threads that took the lock again
    /// at once: until it has the lock, only it and waiters that were woken
    /// may take the free lock; threads that arrive wait behind them.
    static constexpr int32_t kStarving = 4;

    std::atomic<int32_t> flag{0};
    std::atomic<int32_t> owner{0};
    int32_t depth = 0;

    /// Enters: a holder only counts one level deeper. Any other thread takes
    /// the free lock with one atomic operation; when it is held, the thread
    /// spins for a moment (the lock is mostly held briefly: a look at a
    /// channel that is present already), then blocks in the kernel until a
    /// leaving holder wakes it, so that waiters leave the processors to the
    /// holder, whose work is bounded by one channel's decoding. A waiter
    /// that has waited about a millisecond gets the lock handed to it.
    void enter();
    /// Leaves one level; the last level frees the lock (one atomic operation)
    /// and wakes a blocked waiter when there is one.
    void leave();
};

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  alignof(std::atomic<int32_t>) == alignof(int32_t),
              "the lock's atomic fields keep the width of plain int32 fields");
static_assert(sizeof(RecursiveSpinLock) == 12, "RecursiveSpinLock is three int32 fields");
static_assert(offsetof(RecursiveSpinLock, owner) == 4 && offsetof(RecursiveSpinLock, depth) == 8,
              "RecursiveSpinLock field order: flag, owner, depth");
