// SPDX-License-Identifier: Apache-2.0
/// @file core/Alloc.cpp
/// @brief Allocation helpers that return null or false instead of throwing.
#include "core/Alloc.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace KUtils {
namespace {

// The test hook's state. `active` (failures armed or requests counted) is
// read without the lock on every request; the rest is guarded by the mutex.
std::atomic<bool> g_active{false};
std::mutex g_hookMutex;
int g_remaining = 0;       // < 0: unlimited
unsigned g_sites = 0;
size_t g_minBytes = 0;
int g_failed = 0;
bool g_counting = false;
AllocCounts g_counts;
uint64_t g_ceiling = kNoAllocCeiling;  // while counting
uint64_t g_served = 0;                 // bytes served since counting began

// Called with the mutex held.
void updateActive()
{
    const bool armed = g_remaining != 0 && g_sites != 0;
    g_active.store(armed || g_counting, std::memory_order_release);
}

} // namespace

void injectAllocFailures(int calls, unsigned sites, size_t minBytes)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_remaining = calls;
    g_sites = sites;
    g_minBytes = minBytes;
    g_failed = 0;
    updateActive();
}

void clearAllocFailures()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_remaining = 0;
    g_sites = 0;
    g_minBytes = 0;
    updateActive();
}

int injectedAllocFailures()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return g_failed;
}

void startAllocCount(uint64_t ceiling)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_counting = true;
    g_counts = AllocCounts{};
    g_ceiling = ceiling;
    g_served = 0;
    updateActive();
}

AllocCounts stopAllocCount()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_counting = false;
    updateActive();
    return g_counts;
}

AllocCounts allocCounts()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return g_counts;
}

bool allocFailureInjected(AllocSite site, size_t bytes)
{
    if (!g_active.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> guard(g_hookMutex);
    if (g_counting) {
        ++g_counts.requests;
        g_counts.bytes += bytes;
        if (bytes > g_counts.largest) g_counts.largest = bytes;
    }
    if (g_remaining != 0 && (g_sites & site) && bytes >= g_minBytes) {
        if (g_remaining > 0 && --g_remaining == 0) updateActive();
        ++g_failed;
        return true;
    }
    if (!g_counting) return false;
    if (bytes > g_ceiling || g_served > g_ceiling - bytes) {
        ++g_counts.refused;
        return true;
    }
    g_served += bytes;
    return false;
}

void* newNoThrow(size_t bytes)
{
    try {
        if (allocFailureInjected(kAllocSiteNoThrow, bytes)) return nullptr;
        return new (std::nothrow) char[bytes];
    } catch (...) {
        return nullptr;
    }
}

void releaseNoThrow(void* p)
{
    delete[] static_cast<char*>(p);
}

namespace {

// calloc(count, 4) that honours the test hook; a negative count or one whose
// byte size overflows fails with ENOMEM like the run-time's calloc does.
int* zeroedAlloc(int64_t count)
{
    const size_t maxCount = std::numeric_limits<size_t>::max() / sizeof(int);
    if (count < 0 || static_cast<uint64_t>(count) > maxCount) {
        errno = ENOMEM;
        return nullptr;
    }
    const size_t n = static_cast<size_t>(count);
    if (allocFailureInjected(kAllocSiteCalloc, n * sizeof(int))) {
        errno = ENOMEM;
        return nullptr;
    }
    return static_cast<int*>(std::calloc(n, sizeof(int)));
}

// The retry's storage: malloc and a clear, so that std::free releases it like
// the calloc result (a retry through the array allocation could not be
// released with free).
int* clearedAlloc(int64_t count)
{
    const size_t maxCount = std::numeric_limits<size_t>::max() / sizeof(int);
    if (count < 0 || static_cast<uint64_t>(count) > maxCount) return nullptr;
    const size_t bytes = static_cast<size_t>(count) * sizeof(int);
    if (allocFailureInjected(kAllocSiteNoThrow, bytes)) return nullptr;
    // malloc(0) may return null; ask for one byte so that a zero count works.
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) std::memset(p, 0, bytes);
    return static_cast<int*>(p);
}

} // namespace

bool newZeroedArray(int*& out, int64_t count)
{
    out = nullptr;
    try {
        errno = 0;
        out = zeroedAlloc(count);
        if (errno == ENOMEM) {
            std::free(out);
            out = nullptr;
            logPrintf("[ERROR] newZeroedArray failed to allocate ENOMEM %.0f\n", logCount(count));
        }
    } catch (...) {
        out = nullptr;
        logPrintf("[ERROR] newZeroedArray failed to allocate except %.0f\n", logCount(count));
    }
    if (out) return true;

    logPrintf("Retry newZeroedArray with newArray and memset\n");
    out = clearedAlloc(count);
    const int r = out ? 1 : 0;
    logPrintf("Retry newZeroedArray with newArray and memset result = %d\n", r);
    return r == 1;
}

char* fillChars(char* buf, int c, size_t n)
{
    if (n) std::memset(buf, c, n);
    return buf;
}

} // namespace KUtils
