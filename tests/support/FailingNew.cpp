// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/FailingNew.cpp
/// @brief The global operator new and delete of the test program, with
///        failures on demand.
#include "tests/support/FailingNew.h"
#include "tests/support/ThreadSanitizer.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// The ThreadSanitizer run-time defines the global operator new and delete
// itself, so a second definition cannot be linked there.
#if TRX_TEST_UNDER_TSAN
#define TRX_REPLACES_NEW 0
#else
#define TRX_REPLACES_NEW 1
#endif

namespace {

std::atomic<std::size_t> g_bytes{0};  // 0: not armed
std::atomic<int> g_skip{0};
std::atomic<int> g_seen{0};

// failNewAfter: the allocations still to pass (-1: not armed), and whether
// the failure happened.
std::atomic<int> g_countdown{-1};
std::atomic<bool> g_countdownFired{false};

// Bytes held through operator new, as malloc_usable_size counts a block
// both when it is made and when it is freed.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_ceiling{-1};  // -1: none
std::atomic<int> g_refused{0};

#if TRX_REPLACES_NEW
bool mustFail(std::size_t size)
{
    const std::size_t armed = g_bytes.load(std::memory_order_relaxed);
    if (armed == 0 || size != armed) return false;
    const int seen = g_seen.fetch_add(1, std::memory_order_relaxed);
    return seen == g_skip.load(std::memory_order_relaxed);
}

bool countedDown()
{
    int left = g_countdown.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            if (left != 0) return false;
            g_countdownFired.store(true, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool overCeiling(std::size_t size)
{
    const int64_t ceiling = g_ceiling.load(std::memory_order_relaxed);
    if (ceiling < 0) return false;
    if (g_held.load(std::memory_order_relaxed) + static_cast<int64_t>(size) <= ceiling) return false;
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return true;
}
#endif

} // namespace

namespace trxtest {

void failNewOfSize(std::size_t bytes, int skip)
{
    g_bytes.store(0);
    g_seen.store(0);
    g_skip.store(skip);
    g_bytes.store(bytes);
}

void stopFailingNew()
{
    g_bytes.store(0);
}

int matchingNewCount()
{
    return g_seen.load();
}

void failNewAfter(int skip)
{
    g_countdown.store(-1);
    g_countdownFired.store(false);
    g_countdown.store(skip);
}

bool stopFailingNewAfter()
{
    g_countdown.store(-1);
    return g_countdownFired.load();
}

void limitNewTo(std::size_t bytes)
{
    g_ceiling.store(-1);
    g_refused.store(0);
    g_ceiling.store(g_held.load() + static_cast<int64_t>(bytes));
}

void stopLimitingNew()
{
    g_ceiling.store(-1);
}

int refusedNewCount()
{
    return g_refused.load();
}

long long newBytesHeld()
{
    return g_held.load();
}

bool failingNewAvailable()
{
    return TRX_REPLACES_NEW != 0;
}

} // namespace trxtest

#if TRX_REPLACES_NEW
// Every form of the plain (unaligned) new and delete is replaced, so that
// each allocation is released by the same family that made it (a run-time
// that checks pairs, such as AddressSanitizer's, sees malloc and free).
void* operator new(std::size_t size)
{
    if (mustFail(size) || countedDown() || overCeiling(size)) throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_held.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new(size, std::nothrow);
}

void operator delete(void* p) noexcept
{
    if (p == nullptr) return;
    g_held.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
#endif
