// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/ThreadManagerRegistryTest.cpp
/// @brief Push, pop and top of the thread-manager registry.
#include "threads/ThreadManagerRegistry.h"

#include "tests/support/TestThreadManager.h"

#include <gtest/gtest.h>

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

} // namespace
