// SPDX-License-Identifier: Apache-2.0
/// @file tests/gridshift/FailingNew.h
/// @brief Makes chosen allocations of the throwing operator new fail, as a
///        system that runs out of memory does (this test program replaces
///        the global operator new and delete).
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

/// Arms failNewOfSize for the lifetime of the object.
class ScopedFailingNew {
public:
    ScopedFailingNew(std::size_t bytes, int skip) { failNewOfSize(bytes, skip); }
    ~ScopedFailingNew() { stopFailingNew(); }
    ScopedFailingNew(const ScopedFailingNew&) = delete;
    ScopedFailingNew& operator=(const ScopedFailingNew&) = delete;
};

} // namespace trxtest
