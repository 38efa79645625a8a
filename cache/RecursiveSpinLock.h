// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.h
/// @brief The frame's lock that its holder may enter again: a few threads
///        spin a moment, the others sleep in the kernel. Behind fewer than 8
///        waiters, a waiter that has waited a millisecond gets the lock after
///        at most one hold per starved waiter ahead of it. Behind more there
///        is no order, and under heavy oversubscription a wait can last
///        seconds.
///
/// What holds, and what was measured (lock_wait_bench, 8 processors shared
/// with other work, load average 10 to 28):
/// - One thread holds the lock at a time, and no waiter sleeps on a lock
///   that nobody will wake.
/// - Behind fewer than 8 waiters, a waiter that has waited a millisecond is
///   served in turn with the others that have: after at most one hold per
///   starved waiter ahead of it, however long the holds. Behind 7 threads
///   that take the lock again at once with 2 ms holds, 7 holds at most passed
///   one wait.
/// - Behind more, there is no order: the lock goes to whoever is quickest
///   between the hand-overs, which keeps them off the lock's path (1000
///   threads with 0.1 us holds take it 1.3 to 2 times as often as with
///   std::mutex). Under heavy oversubscription a wait can last seconds: 2000
///   threads taking it for 20 s with holds of 0 to 20 us, 2 % of them of 0.2
///   to 2 ms, waited 0.5 to 2.6 s at the longest (std::mutex: 3.3 to 4.7 s),
///   and took it 9 to 15 thousand times a second (std::mutex: 15 to 26
///   thousand: a starved waiter's turn waits for its wake-up, where
///   std::mutex lets the leaver take the lock again).
///
/// A fork's child, as with any mutex: it may exec, or use frames that it
/// opens itself (a frame that the frame cache hands it again is its
/// parent's). A frame that its parent had open keeps its lock as it was at
/// the fork, and the parent's other threads are not in the child: a lock
/// held, or kept for a waiter of the parent's to be served next, stays so in
/// the child, whose enter then never returns. That includes a lock that the
/// forking thread itself held: the child's thread has an id of its own, so
/// it neither enters it again nor leaves it.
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
    /// A queued waiter is awake and will look at the lock again (it was
    /// woken, or is about to sleep): a leave need not wake another.
    static constexpr int32_t kWoken = 2;
    /// The lock is kept for its successor, a waiter that has waited too long:
    /// once free it is the successor's alone, and arriving threads queue.
    static constexpr int32_t kReserved = 4;
    /// The successor sleeps; the leave that frees the lock wakes it.
    static constexpr int32_t kSuccessorAsleep = 8;
    /// Queued waiters that have waited too long may sleep apart from the
    /// others, to be woken first and become the successor in turn.
    static constexpr int32_t kStarvedAsleep = 16;
    /// With kReserved: the successor is yet to be named, a starved waiter
    /// woken to become it.
    static constexpr int32_t kVacant = 32;
    /// The bits from here up count the queued waiters: threads asleep in
    /// the kernel, or on their way to sleep or to look again. The successor
    /// is not among them.
    static constexpr int32_t kQueued = 64;

    std::atomic<int32_t> flag{0};
    std::atomic<int32_t> owner{0};
    int32_t depth = 0;

    /// Enters: a holder only counts one level deeper. Any other thread takes
    /// the free lock with one atomic operation (no system call). When it is
    /// held and nobody queues, the thread spins a moment (the lock is mostly
    /// held briefly: a look at a channel that is present already); then, or
    /// at once when others queue, it sleeps in the kernel until a leave wakes
    /// it, leaving the processors to the holder, whose work is bounded by one
    /// channel's decoding. A waiter that has waited a millisecond behind
    /// fewer than 8 others is served in turn with those that have (see the
    /// file's summary).
    void enter();
    /// Leaves one level; the last level frees the lock (one atomic operation)
    /// and wakes a waiter when one sleeps and none is awake. A thread that
    /// does not hold the lock changes nothing.
    void leave();
};

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  alignof(std::atomic<int32_t>) == alignof(int32_t),
              "the lock's atomic fields keep the width of plain int32 fields");
static_assert(sizeof(RecursiveSpinLock) == 12, "RecursiveSpinLock is three int32 fields");
static_assert(offsetof(RecursiveSpinLock, owner) == 4 && offsetof(RecursiveSpinLock, depth) == 8,
              "RecursiveSpinLock field order: flag, owner, depth");
