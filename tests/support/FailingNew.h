// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FailingNew.h
/// @brief Makes chosen allocations of the throwing operator new fail, as a
///        system that runs out of memory does: one of a size, the n-th one
///        of any size, or every one over a ceiling (a test program that links
///        this replaces the global operator new and delete, for the modules
///        it loads too).
#pragma once

#include <cstddef>

namespace trxtest {

/// From now on, allocations of exactly `bytes` bytes through the global
/// operator new are counted; the one after the first `skip` of them throws
/// std::bad_alloc (once). Replaces any earlier arming.
void failNewOfSize(std::size_t bytes, int skip);

/// False in builds whose run-time owns the global operator new (the
/// ThreadSanitizer run-time defines it); tests that need failures skip there.
bool failingNewAvailable();

/// Stops counting and failing.
void stopFailingNew();

/// The matching allocations seen since the last arming (the failed one
/// included).
int matchingNewCount();

/// From now on, an allocation through the global operator new fails (throws
/// std::bad_alloc) when it would raise the bytes held through operator new
/// more than `bytes` above what they are now: memory that runs out at a
/// ceiling and comes back as it is freed. Replaces any earlier ceiling.
void limitNewTo(std::size_t bytes);

/// From now on, the allocation through the global operator new that comes
/// after the next `skip` allocations throws std::bad_alloc (once), whatever
/// its size. Replaces any earlier arming of this kind.
void failNewAfter(int skip);

/// Disarms failNewAfter. @return true when its failure happened.
bool stopFailingNewAfter();

/// Lifts the ceiling of limitNewTo.
void stopLimitingNew();

/// The allocations that the ceiling refused since it was set.
int refusedNewCount();

/// The bytes held through the global operator new now (as the allocator
/// counts them, slack included).
long long newBytesHeld();

/// Arms failNewOfSize for the lifetime of the object.
class ScopedFailingNew {
public:
    ScopedFailingNew(std::size_t bytes, int skip) { failNewOfSize(bytes, skip); }
    ~ScopedFailingNew() { stopFailingNew(); }
    ScopedFailingNew(const ScopedFailingNew&) = delete;
    ScopedFailingNew& operator=(const ScopedFailingNew&) = delete;
};

/// Arms failNewAfter for the lifetime of the object.
class ScopedFailingNewAfter {
public:
    explicit ScopedFailingNewAfter(int skip) { failNewAfter(skip); }
    ~ScopedFailingNewAfter() { stopFailingNewAfter(); }
    ScopedFailingNewAfter(const ScopedFailingNewAfter&) = delete;
    ScopedFailingNewAfter& operator=(const ScopedFailingNewAfter&) = delete;
    /// Disarms now. @return true when the failure happened.
    bool fired() { return stopFailingNewAfter(); }
};

/// Sets the ceiling of limitNewTo for the lifetime of the object.
class ScopedNewCeiling {
public:
    explicit ScopedNewCeiling(std::size_t bytes) { limitNewTo(bytes); }
    ~ScopedNewCeiling() { stopLimitingNew(); }
    ScopedNewCeiling(const ScopedNewCeiling&) = delete;
    ScopedNewCeiling& operator=(const ScopedNewCeiling&) = delete;
};

} // namespace trxtest
