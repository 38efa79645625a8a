// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/ThreadStartTest.cpp
/// @brief The six-argument thread start and the calling thread's
///        pseudo-handle on real threads.
#include "platform/Processors.h"
#include "platform/Thread.h"
#include "threads/ThreadHelpers.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <thread>

namespace {

// What a started routine saw. `done` is stored last: after it the routine
// touches nothing of the test's.
struct Seen {
    void* argument = nullptr;
    int tid = 0;
    size_t stackSize = 0;
    std::atomic<bool> done{false};
};

unsigned recordThread(void* raw)
{
    Seen* seen = static_cast<Seen*>(raw);
    seen->argument = raw;
    seen->tid = platform::currentThread().tid;
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        ::pthread_attr_getstacksize(&attr, &seen->stackSize);
        ::pthread_attr_destroy(&attr);
    }
    seen->done.store(true, std::memory_order_release);
    return 7;
}

// Waits for a started routine; a stuck start fails the test instead of
// hanging it.
bool waitFor(const Seen& seen)
{
    for (int i = 0; i < 10000; ++i) {
        if (seen.done.load(std::memory_order_acquire)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(StartThreadEx, RunsTheRoutineOnANewThreadAndGivesItsId)
{
    Seen seen;
    unsigned id = 0;
    const platform::ThreadHandle handle =
        KUtils::startThreadEx(nullptr, 0, &recordThread, &seen, 0, &id);
    ASSERT_TRUE(handle.isOpen());
    ASSERT_TRUE(waitFor(seen));
    EXPECT_EQ(seen.argument, &seen);
    EXPECT_EQ(seen.tid, handle.tid);
    EXPECT_EQ(static_cast<int>(id), handle.tid);
    EXPECT_NE(seen.tid, platform::currentThread().tid);

    // The id is optional.
    Seen again;
    ASSERT_TRUE(KUtils::startThreadEx(nullptr, 0, &recordThread, &again, 0, nullptr).isOpen());
    ASSERT_TRUE(waitFor(again));
}

TEST(StartThreadEx, TakesTheStackSizeAsked)
{
    constexpr unsigned kStack = 4u << 20;
    Seen seen;
    ASSERT_TRUE(KUtils::startThreadEx(nullptr, kStack, &recordThread, &seen, 0, nullptr).isOpen());
    ASSERT_TRUE(waitFor(seen));
    EXPECT_GE(seen.stackSize, size_t{kStack});
}

// A refused start gives a closed handle and leaves the id as it was (the
// sanitizer build also sees that nothing leaks).
TEST(StartThreadEx, RefusedStartsGiveAClosedHandle)
{
    struct Case {
        const char* name;
        unsigned stackSize;
        KUtils::ThreadStartRoutine start;
        unsigned flags;
        int injectedFailures;
    };
    const Case cases[] = {
        {"no routine", 0, nullptr, 0, 0},
        {"suspended", 0, &recordThread, KUtils::kCreateSuspended, 0},
        {"another flag", 0, &recordThread, 0x10000, 0},
        {"stack beyond int", static_cast<unsigned>(INT_MAX) + 1u, &recordThread, 0, 0},
        {"no thread to be had", 0, &recordThread, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::injectThreadStartFailures(c.injectedFailures);
        Seen seen;
        unsigned id = 12345;
        const platform::ThreadHandle handle =
            KUtils::startThreadEx(nullptr, c.stackSize, c.start, &seen, c.flags, &id);
        platform::injectThreadStartFailures(0);
        EXPECT_FALSE(handle.isOpen());
        EXPECT_EQ(id, 12345u);
    }
}

// --- The pseudo-handle ---------------------------------------------------------

TEST(ThreadPseudoHandle, MeansWhicheverThreadUsesIt)
{
    const platform::ThreadHandle pseudo = KUtils::currentThreadPseudoHandle();
    EXPECT_TRUE(pseudo.isOpen());
    EXPECT_TRUE(pseudo.isPseudo());
    EXPECT_FALSE(KUtils::currentThread().isPseudo());

    // Made here, used by another thread: it lowers that thread, not this one.
    const int mainWasLow = KUtils::isThreadLowPriority(KUtils::currentThread());
    bool lowered = false;
    int lowThere = 0;
    std::thread([&] {
        lowered = KUtils::setThreadLowPriority(pseudo, 1);
        lowThere = KUtils::isThreadLowPriority(KUtils::currentThread());
    }).join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(lowThere, 1);
    EXPECT_EQ(KUtils::isThreadLowPriority(KUtils::currentThread()), mainWasLow);
    EXPECT_EQ(KUtils::isThreadLowPriority(pseudo), mainWasLow);
}

TEST(ThreadPseudoHandle, PlacesTheThreadThatUsesIt)
{
    uint64_t allowed = 0;
    ASSERT_TRUE(platform::processAffinityMask(allowed));
    ASSERT_NE(allowed, 0u);
    const int cpu = 63 - __builtin_clzll(allowed);
    bool placed = false;
    int ranOn = -1;
    std::thread([&] {
        placed = platform::setThreadGroupAffinity(KUtils::currentThreadPseudoHandle(), 0,
                                                  uint64_t{1} << cpu);
        ranOn = ::sched_getcpu();
    }).join();
    EXPECT_TRUE(placed);
    EXPECT_EQ(ranOn, cpu);
}

} // namespace
