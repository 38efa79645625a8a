// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.h
/// @brief The frame's busy-wait lock that its holder may enter again.
///
/// The record is part of the frame's layout (three int32 fields), which the
/// import plug-ins share, so its fields keep their widths. `flag` and `owner`
/// are read by threads that do not hold the lock and are therefore atomics of
/// the same size and alignment as the plain fields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/// {flag: 1 while held; owner: id of the holding thread, 0 when free;
///  depth: the holder's nesting count}.
struct RecursiveSpinLock {
    std::atomic<int32_t> flag{0};
    std::atomic<int32_t> owner{0};
    int32_t depth = 0;

    /// Enters: a holder only counts one level deeper; any other thread waits
    /// until it exchanges the flag from 0 to 1: it spins for a bounded number
    /// of rounds, then yields its processor and then sleeps briefly between
    /// looks, so that waiting threads leave the processors to the holder,
    /// whose work is bounded by one channel's decoding.
    void enter();
    /// Leaves one level; the last level frees the lock.
    void leave();
};

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  alignof(std::atomic<int32_t>) == alignof(int32_t),
              "the lock's atomic fields keep the width of plain int32 fields");
static_assert(sizeof(RecursiveSpinLock) == 12, "RecursiveSpinLock is three int32 fields");
static_assert(offsetof(RecursiveSpinLock, owner) == 4 && offsetof(RecursiveSpinLock, depth) == 8,
              "RecursiveSpinLock field order: flag, owner, depth");
