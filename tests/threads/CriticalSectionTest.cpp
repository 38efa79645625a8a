// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/CriticalSectionTest.cpp
/// @brief Recursive entry and mutual exclusion of both lock kinds.
#include "threads/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The fixture is instantiated once per type in LockKinds, so every typed test below runs against
// both lock kinds.
template <class Lock>
class CriticalSectionKinds : public ::testing::Test {
protected:
    Lock lock;
};

using LockKinds = ::testing::Types<KUtils::CriticalSection, KUtils::SpinCriticalSection>;
TYPED_TEST_SUITE(CriticalSectionKinds, LockKinds);

TYPED_TEST(CriticalSectionKinds, HolderMayEnterAgain)
{
    this->lock.enter();
    this->lock.enter();
    // The holder's tryEnter must succeed while it already holds the lock twice, leaving three
    // entries to undo.
    EXPECT_TRUE(this->lock.tryEnter());
    bool otherEntered = true;
    // A second thread must not get the lock while this thread still holds it at any depth.
    std::thread other([&] { otherEntered = this->lock.tryEnter(); });
    other.join();
    EXPECT_FALSE(otherEntered);
    // Three leaves match the two enters and the tryEnter; another thread may take the lock only
    // after the last of them.
    this->lock.leave();
    this->lock.leave();
    this->lock.leave();
    std::thread after([&] {
        otherEntered = this->lock.tryEnter();
        // The other thread releases what it took, so the lock is free again when the fixture is
        // destroyed.
        if (otherEntered) this->lock.leave();
    });
    after.join();
    EXPECT_TRUE(otherEntered);
}

TYPED_TEST(CriticalSectionKinds, ExcludesOtherThreads)
{
    int counter = 0;  // guarded by the lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                this->lock.enter();
                ++counter;
                this->lock.leave();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads of 20000 increments each reach 80000 only if no two increments overlapped
    // inside the lock.
    EXPECT_EQ(counter, 80000);
}

} // namespace
