// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/ThreadManagerRegistryTest.cpp
/// @brief Push, pop and top of the thread-manager registry.
#include "threads/ThreadManagerRegistry.h"

#include "core/Alloc.h"
#include "tests/support/TestThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ThreadManagerRegistry, TopIsMostRecentPush)
{
    trxtest::TestThreadManager a, b;
    ASSERT_EQ(topThreadManager(), nullptr);
    pushThreadManager(&a);
    pushThreadManager(&b);
    EXPECT_EQ(topThreadManager(), &b);
    popThreadManager();
    EXPECT_EQ(topThreadManager(), &a);
    popThreadManager();
    EXPECT_EQ(topThreadManager(), nullptr);
    EXPECT_EQ(a.runSingleCalls() + b.runSingleCalls(), 0);  // borrowed, never used
}

TEST(ThreadManagerRegistry, PopOnEmptyDoesNothing)
{
    popThreadManager();
    EXPECT_EQ(topThreadManager(), nullptr);
    trxtest::TestThreadManager a;
    pushThreadManager(&a);
    EXPECT_EQ(topThreadManager(), &a);
    popThreadManager();
    popThreadManager();
    EXPECT_EQ(topThreadManager(), nullptr);
}

TEST(ThreadManagerRegistry, SameManagerTwiceNeedsTwoPops)
{
    trxtest::TestThreadManager a;
    pushThreadManager(&a);
    pushThreadManager(&a);
    popThreadManager();
    EXPECT_EQ(topThreadManager(), &a);
    popThreadManager();
    EXPECT_EQ(topThreadManager(), nullptr);
}

// A decode looks the top up on the thread that reads the frame while the
// host's thread registers and removes its manager.
TEST(ThreadManagerRegistry, TopIsReadWhileAnotherThreadPushesAndPops)
{
    trxtest::TestThreadManager a;
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::atomic<int> strange{0};
    std::thread reader([&] {
        reading.store(true);
        while (!done.load()) {
            KUtils::ThreadManager* top = topThreadManager();
            if (top != nullptr && top != &a) strange.fetch_add(1);
        }
    });
    while (!reading.load()) std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
        pushThreadManager(&a);
        popThreadManager();
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(strange.load(), 0);
    EXPECT_EQ(topThreadManager(), nullptr);
}

// A push the registry cannot store says so and leaves what was registered:
// the caller then pops nothing, and an earlier manager stays on top.
TEST(ThreadManagerRegistry, PushThatCannotGrowLeavesTheRegistryAsItWas)
{
    trxtest::TestThreadManager a, b;
    {
        KUtils::ScopedAllocFailures refuse(-1);
        EXPECT_FALSE(pushThreadManager(&a));
    }
    EXPECT_EQ(topThreadManager(), nullptr);

    ASSERT_TRUE(pushThreadManager(&a));
    // Grow the array until a push needs more storage, refused.
    bool refused = false;
    for (int pushed = 1; pushed < 64 && !refused; ++pushed) {
        {
            KUtils::ScopedAllocFailures refuse(-1);
            refused = !pushThreadManager(&b);
        }
        if (refused) {
            EXPECT_EQ(topThreadManager(), &a);
        } else {
            EXPECT_EQ(topThreadManager(), &b);
            popThreadManager();
            ASSERT_TRUE(pushThreadManager(&a));
        }
    }
    EXPECT_TRUE(refused) << "the array never grew";
    while (topThreadManager() != nullptr) popThreadManager();
}

} // namespace
