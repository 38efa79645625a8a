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

// The test hook's state. `armed` is read without the lock on every request;
// the rest is guarded by the mutex.
std::atomic<bool> g_armed{false};
std::mutex g_hookMutex;
int g_remaining = 0;       // < 0: unlimited
unsigned g_sites = 0;
size_t g_minBytes = 0;
int g_failed = 0;

} // namespace

void injectAllocFailures(int calls, unsigned sites, size_t minBytes)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_remaining = calls;
    g_sites = sites;
    g_minBytes = minBytes;
    g_failed = 0;
    g_armed.store(calls != 0 && sites != 0, std::memory_order_release);
}

void clearAllocFailures()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_remaining = 0;
    g_sites = 0;
    g_minBytes = 0;
    g_armed.store(false, std::memory_order_release);
}

int injectedAllocFailures()
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    return g_failed;
}

bool allocFailureInjected(AllocSite site, size_t bytes)
{
    if (!g_armed.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> guard(g_hookMutex);
    if (g_remaining == 0 || !(g_sites & site) || bytes < g_minBytes) return false;
    if (g_remaining > 0 && --g_remaining == 0) g_armed.store(false, std::memory_order_release);
    ++g_failed;
    return true;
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
