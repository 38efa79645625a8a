// SPDX-License-Identifier: Apache-2.0
/// @file tests/threads/EventTest.cpp
/// @brief Manual- and auto-reset events and the wait on either of two.
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    // A wait of 0 only polls; a new event starts unsignalled.
    platform::Event event(true);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, AutoResetReleasesOneWait)
{
    platform::Event event(false);
    event.set();
    EXPECT_TRUE(event.wait(0));
    // The first successful wait consumed the auto-reset signal, so a poll and a timed wait of 20
    // both fail.
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.wait(20));
}

TEST(Event, WakesWaiterOnOtherThread)
{
    platform::Event event(false);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        // wait() with no timeout blocks until set; the set below may land before or after the
        // waiter starts, and either order must return true.
        woke = event.wait();
    });
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Event, WaitAnyPrefersFirstAndTakesOnlyIt)
{
    platform::Event first(false), second(false);
    first.set();
    second.set();
    // With both signalled, waitAny returns 0 and consumes only the first; the second stays set, so
    // the next call returns 1 and the one after times out with -1.
    EXPECT_EQ(platform::Event::waitAny(first, second, 0), 0);
    EXPECT_FALSE(first.wait(0));
    EXPECT_EQ(platform::Event::waitAny(first, second, 0), 1);
    EXPECT_EQ(platform::Event::waitAny(first, second, 10), -1);
}

TEST(Event, WaitAnyLeavesManualEventSignalled)
{
    platform::Event start(true), quit(false);
    start.set();
    EXPECT_EQ(platform::Event::waitAny(start, quit), 0);
    // waitAny reports the manual-reset event without clearing it.
    EXPECT_TRUE(start.wait(0));
}

TEST(Event, WaitAnyWakesOnEitherFromOtherThread)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        platform::Event first(false), second(false);
        std::atomic<int> result{-2};
        // Whichever event is set, waitAny must return its index, whether the set comes before or
        // after the waiter blocks.
        std::thread waiter([&] { result = platform::Event::waitAny(first, second); });
        (which == 0 ? first : second).set();
        waiter.join();
        EXPECT_EQ(result, which);
    }
}

// Many hand-overs between two threads: no wake-up may be lost.
TEST(Event, PingPongLosesNoWakeUp)
{
    platform::Event ping(false), pong(false), quit(false);
    // The partner answers each ping with a pong until quit wins the wait with index 1.
    std::thread partner([&] {
        while (platform::Event::waitAny(ping, quit) == 0) pong.set();
    });
    for (int i = 0; i < 2000; ++i) {
        ping.set();
        // Each round waits for its pong before the next ping, so a lost wake-up shows up as a
        // timed-out wait of 5000.
        ASSERT_TRUE(pong.wait(5000));
    }
    quit.set();
    partner.join();
}

} // namespace
