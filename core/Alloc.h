// SPDX-License-Identifier: Apache-2.0
/// @file core/Alloc.h
/// @brief Allocation helpers that return null or false instead of throwing
///        and the test hook that simulates storage failures.
///
/// Release rules (whoever receives the storage releases it):
/// - `newNoThrow`: `releaseNoThrow(p)` (an array release of char storage);
/// - `newArray`: `delete[] out`;
/// - `newObject`: `delete out`;
/// - `newZeroedArray`: `std::free(out)`, whichever path produced it.
#pragma once

#include "core/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace KUtils {

// ---------------------------------------------------------------------------
// Test hook: simulated storage failures.
//
// Each helper asks `allocFailureInjected(site, bytes)` before it requests
// storage; while no failure is armed and nothing is counted this is one
// atomic load. Arming and counting are meant for tests only (the hook is
// process-wide, guarded by a mutex).

/// Where a request comes from.
enum AllocSite : unsigned {
    /// `newNoThrow` (so every TrxArray storage request), `newArray`,
    /// `newObject`, the retry of `newZeroedArray` and `SequenceBlock`.
    kAllocSiteNoThrow = 1u,
    /// The `calloc` of `newZeroedArray` (a simulated failure sets errno to
    /// ENOMEM, as the run-time does).
    kAllocSiteCalloc = 2u,
    kAllocSiteAll = 3u,
};

/// Arms simulated failures: each following request at one of `sites` whose
/// size is at least `minBytes` fails, for the next `calls` such requests
/// (`calls` < 0: every such request until `clearAllocFailures`). Requests
/// that do not match are served normally and do not count. Replaces any
/// earlier arming.
void injectAllocFailures(int calls, unsigned sites = kAllocSiteAll, size_t minBytes = 0);

/// Disarms the simulated failures.
void clearAllocFailures();

/// Number of requests that the hook has failed since the last arming.
int injectedAllocFailures();

/// True when the request (site, bytes) must fail; consumes one armed failure.
bool allocFailureInjected(AllocSite site, size_t bytes);

/// What the hook saw while counting: the requests at every site, failed ones
/// included, their bytes in all and the largest; and the requests that the
/// count's ceiling refused.
struct AllocCounts {
    int64_t requests = 0;
    uint64_t bytes = 0;
    size_t largest = 0;
    int64_t refused = 0;
};

/// No ceiling on what a count serves.
constexpr uint64_t kNoAllocCeiling = UINT64_MAX;

/// Starts counting the requests that reach the hook (from zero); armed
/// failures apply meanwhile as before, and the requests they fail count too.
/// While it counts, a request that would take the bytes served since it
/// started above `ceiling` fails, as on a machine whose memory runs out
/// there (frees are not seen: each request served counts for good).
void startAllocCount(uint64_t ceiling = kNoAllocCeiling);

/// Stops counting. @return what was counted since `startAllocCount`.
AllocCounts stopAllocCount();

/// What has been counted since `startAllocCount`, counting or not.
AllocCounts allocCounts();

/// Counts requests for the lifetime of the object (tests), refusing those
/// above `ceiling` (see startAllocCount).
class ScopedAllocCount {
public:
    explicit ScopedAllocCount(uint64_t ceiling = kNoAllocCeiling) { startAllocCount(ceiling); }
    ~ScopedAllocCount() { stopAllocCount(); }
    ScopedAllocCount(const ScopedAllocCount&) = delete;
    ScopedAllocCount& operator=(const ScopedAllocCount&) = delete;
    /// What has been counted so far.
    AllocCounts counts() const { return allocCounts(); }
};

/// Arms failures for the lifetime of the object (tests).
class ScopedAllocFailures {
public:
    explicit ScopedAllocFailures(int calls, unsigned sites = kAllocSiteAll, size_t minBytes = 0)
    {
        injectAllocFailures(calls, sites, minBytes);
    }
    ~ScopedAllocFailures() { clearAllocFailures(); }
    ScopedAllocFailures(const ScopedAllocFailures&) = delete;
    ScopedAllocFailures& operator=(const ScopedAllocFailures&) = delete;
};

// ---------------------------------------------------------------------------
// Helpers.

/// The non-throwing array allocation of `bytes` bytes; null on failure, with
/// no message. Release with `releaseNoThrow`. Storage of every TrxArray.
void* newNoThrow(size_t bytes);

/// Releases storage from `newNoThrow` (null is allowed).
void releaseNoThrow(void* p);

/// The count in the "%.0f" messages: the element count converted to single
/// precision and widened to double.
inline double logCount(size_t count) { return static_cast<double>(static_cast<float>(count)); }
inline double logCount(int64_t count) { return static_cast<double>(static_cast<float>(count)); }

/// out = `new T[count]` without throwing (elements default-initialised).
/// A count whose byte size overflows, or a failed allocation, gives false and
/// out null with no message; an exception raised on the way (an element's
/// constructor) is logged "[ERROR] newArray failed to allocate %.0f\n" and
/// gives false. Release with `delete[] out`.
template <class T>
bool newArray(T*& out, size_t count)
{
    out = nullptr;
    // Leave room for the array cookie of element types with a destructor.
    constexpr size_t kMaxCount = (std::numeric_limits<size_t>::max() - 64) / sizeof(T);
    if (count > kMaxCount) return false;
    try {
        if (allocFailureInjected(kAllocSiteNoThrow, count * sizeof(T))) return false;
        out = new (std::nothrow) T[count];
    } catch (...) {
        out = nullptr;
        logPrintf("[ERROR] newArray failed to allocate %.0f\n", logCount(count));
        return false;
    }
    return out != nullptr;
}

/// out = one default-constructed T without throwing. A failed allocation
/// gives false and out null with no message; an exception raised on the way
/// is logged "[ERROR] newObject failed to allocate!\n" and gives false.
/// Release with `delete out`.
template <class T>
bool newObject(T*& out)
{
    out = nullptr;
    try {
        if (allocFailureInjected(kAllocSiteNoThrow, sizeof(T))) return false;
        out = new (std::nothrow) T();
    } catch (...) {
        out = nullptr;
        logPrintf("[ERROR] newObject failed to allocate!\n");
        return false;
    }
    return out != nullptr;
}

/// Zeroed storage for `count` int32 values: calloc,
/// and when that fails a logged retry with malloc and a clear. A negative
/// count or one whose byte size overflows fails both ways. Release the result
/// with `std::free`, whichever path produced it.
bool newZeroedArray(int*& out, int64_t count);

/// Sets n bytes of buf to c; returns buf.
char* fillChars(char* buf, int c, size_t n);

} // namespace KUtils
