// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/PlatformThreadTest.cpp
/// @brief Thread handles, names, priority and affinity on real threads.
#include "platform/Processors.h"
#include "platform/Thread.h"
#include "threads/ThreadHelpers.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <thread>

namespace {

// The other thread's handle and id are written inside the lambda and read only after join, so the
// main thread sees them without further synchronisation.
TEST(PlatformThread, HandleNamesTheCallingThread)
{
    const platform::ThreadHandle mine = platform::currentThread();
    platform::ThreadHandle other;
    uint64_t otherId = 0;
    std::thread([&] {
        other = platform::currentThread();
        otherId = platform::currentThreadId();
    }).join();
    EXPECT_TRUE(mine.isOpen());
    EXPECT_TRUE(other.isOpen());
    EXPECT_NE(mine.tid, other.tid);
    EXPECT_EQ(static_cast<uint64_t>(other.tid), otherId);
    EXPECT_NE(platform::currentThreadId(), otherId);

    // The copy is closed on its own; the test expects the original to stay open afterwards, so
    // closing must act on the handle passed in and not on every copy of it.
    platform::ThreadHandle copy = mine;
    platform::closeThreadHandle(copy);
    EXPECT_FALSE(copy.isOpen());
    EXPECT_TRUE(mine.isOpen());
}

TEST(PlatformThread, AffinityMovesThreadToGivenProcessor)
{
    uint64_t allowed = 0;
    ASSERT_TRUE(platform::processAffinityMask(allowed));
    ASSERT_NE(allowed, 0u);
    // Takes the index of the lowest set bit as the target processor, e.g. a mask of 0b1100 gives
    // cpu 2; the mask was checked non-zero first because the builtin is undefined for 0.
    const int cpu = __builtin_ctzll(allowed);
    int ranOn = -1;
    bool placed = false;
    std::thread([&] {
        // The new thread places itself and then asks the kernel where it runs, so the check sees
        // the move take effect on the calling thread.
        placed = platform::setThreadGroupAffinity(platform::currentThread(), 0, uint64_t{1} << cpu);
        ranOn = ::sched_getcpu();
    }).join();
    EXPECT_TRUE(placed);
    EXPECT_EQ(ranOn, cpu);

    platform::ThreadHandle closed;
    // Both a closed handle and an empty processor mask are expected to be refused.
    EXPECT_FALSE(platform::setThreadGroupAffinity(closed, 0, 1));
    EXPECT_FALSE(platform::setThreadGroupAffinity(platform::currentThread(), 0, 0));
}

TEST(PlatformThread, NameIsCutToSystemLimit)
{
    // pthread_getname_np needs room for at least 16 bytes, and 32 leaves spare.
    char name[32] = {};
    std::thread([&] {
        KUtils::setThreadName("AVeryLongThreadNameIndeed");
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
    }).join();
    // Linux keeps at most 15 characters of a thread name, so only the first 15 of the long name
    // survive.
    EXPECT_STREQ(name, "AVeryLongThread");
}

TEST(PlatformThread, LowPriorityIsSeen)
{
    bool wasLow = false, lowered = false;
    // The priority is lowered on a throwaway thread so the test's own thread keeps its priority
    // for later tests.
    std::thread([&] {
        const platform::ThreadHandle self = KUtils::currentThread();
        lowered = KUtils::setThreadLowPriority(self, 1);
        wasLow = KUtils::isThreadLowPriority(self) == 1;
    }).join();
    EXPECT_TRUE(lowered);
    EXPECT_TRUE(wasLow);
}

TEST(PlatformThread, ProcessorCountsAgree)
{
    EXPECT_GE(platform::systemProcessorCount(), 1);
    EXPECT_GE(platform::processAffinityCount(), 1);
    EXPECT_LE(platform::processAffinityCount(), platform::systemProcessorCount());
}

} // namespace
