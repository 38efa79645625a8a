// SPDX-License-Identifier: Apache-2.0
// The frame's recursive lock: exclusion and re-entry, waiters blocked in the
// kernel and woken one after another, a waiter behind threads that take the
// lock again at once, and the processor time of a waiter behind a long hold.
//
// The waiting tests are typed over the lock. Besides the frame's lock they
// are instantiated, disabled, for the two earlier waiting schemes, which fail
// them: run `cache_tests --gtest_also_run_disabled_tests
// --gtest_filter='DISABLED_Earlier*'` to see it.
#include "cache/RecursiveSpinLock.h"

#include "platform/ThreadCpuTime.h"
#include "tests/support/EarlierFrameLocks.h"
#include "tests/support/ReenteringHolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Waits (yielding) until `ready` holds.
template <class Ready>
void waitUntil(Ready ready)
{
    while (!ready()) std::this_thread::yield();
}

TEST(RecursiveSpinLock, ReentersAndExcludesOtherThreads)
{
    RecursiveSpinLock lock;
    int64_t counter = 0;  // guarded by the lock
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            lock.enter();
            lock.enter();  // the holder enters again without waiting
            ++counter;
            lock.leave();
            ++counter;
            lock.leave();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 2000 * 2);
    EXPECT_EQ(lock.flag.load(), 0);
    EXPECT_EQ(lock.owner.load(), 0);
    EXPECT_EQ(lock.depth, 0);
}

// A holder that keeps the lock for long (as a decoding does) sends waiters
// past their spinning to block in the kernel; they stay out until it leaves,
// and then each leave wakes the next, so all of them get in.
TEST(RecursiveSpinLock, WaitersBlockedInTheKernelStayOutAndAreWokenInTurn)
{
    RecursiveSpinLock lock;
    std::atomic<int> asking{0};
    std::atomic<int> entered{0};
    lock.enter();
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t) {
        waiters.emplace_back([&] {
            asking.fetch_add(1);
            lock.enter();
            entered.fetch_add(1);
            lock.leave();
        });
    }
    waitUntil([&] { return asking.load() == 3 && (lock.flag.load() & RecursiveSpinLock::kSleepers) != 0; });
    EXPECT_EQ(entered.load(), 0);
    lock.leave();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(entered.load(), 3);
    EXPECT_EQ(lock.flag.load(), 0);
    EXPECT_EQ(lock.owner.load(), 0);
}

template <class Lock>
class FrameLockWaiting : public ::testing::Test {};
TYPED_TEST_SUITE_P(FrameLockWaiting);

// 7 threads hold the lock for 20 us each and take it again at once; one more
// thread asks for it 200 times, working 30 us between its requests, as a
// thread that arrives anew each time. It waits about a millisecond at most
// per request, so 200 take well under a second; the bound is far above that.
// Meanwhile the lock still excludes: a count kept under it adds up.
TYPED_TEST_P(FrameLockWaiting, WaiterBehindReenteringHoldersGetsInRepeatedly)
{
    constexpr int kHolders = 7;
    constexpr auto kHold = std::chrono::microseconds(20);
    constexpr auto kGap = std::chrono::microseconds(30);
    constexpr int kRequests = 200;
    constexpr auto kBound = std::chrono::seconds(5);

    TypeParam lock;
    int64_t guarded = 0;  // changed only under the lock
    trxtest::ReenteringHolders<TypeParam> holders(lock, kHolders, kHold, &guarded);
    int got = 0;
    const Clock::time_point start = Clock::now();
    while (got < kRequests && Clock::now() - start < kBound) {
        lock.enter();
        ++guarded;
        ++got;
        lock.leave();
        trxtest::busyFor(kGap);
    }
    const int64_t holderTakes = holders.stop();

    EXPECT_EQ(got, kRequests) << "requests granted within " << kBound.count() << " s";
    EXPECT_EQ(guarded, got + holderTakes);
    EXPECT_EQ(lock.flag.load(), 0);
}

// While one thread holds the lock for a second, a thread waiting for it
// spends almost no processor time: it blocks instead of spinning or polling.
// The holder starts timing its hold once the waiter is about to ask. A
// blocked waiter's cost does not grow with the hold: about 0.1 ms (spinning
// before it blocks, then as the starving waiter), up to about 1.2 ms under
// ThreadSanitizer on a loaded machine; a waiter that polls every millisecond
// spends about 16 ms, one that spins the whole second.
TYPED_TEST_P(FrameLockWaiting, WaiterBehindALongHoldUsesAlmostNoProcessorTime)
{
    constexpr auto kHold = std::chrono::milliseconds(1000);
    constexpr int64_t kMostWaiterCpuNanoseconds = 5000000;  // 0.5 % of the hold

    TypeParam lock;
    std::atomic<bool> asking{false};
    std::atomic<bool> entered{false};
    int64_t waiterCpu = -1;
    lock.enter();
    std::thread waiter([&] {
        const int64_t before = platform::threadCpuTimeNanoseconds();
        asking.store(true);
        lock.enter();
        waiterCpu = platform::threadCpuTimeNanoseconds() - before;
        entered.store(true);
        lock.leave();
    });
    waitUntil([&] { return asking.load(); });
    const Clock::time_point held = Clock::now();
    while (Clock::now() - held < kHold) std::this_thread::sleep_for(kHold - (Clock::now() - held));
    EXPECT_FALSE(entered.load());
    lock.leave();
    waiter.join();

    EXPECT_TRUE(entered.load());
    EXPECT_GE(waiterCpu, 0);
    EXPECT_LT(waiterCpu, kMostWaiterCpuNanoseconds) << "waiter's processor time in ns during a "
                                                    << kHold.count() << " ms hold";
}

REGISTER_TYPED_TEST_SUITE_P(FrameLockWaiting, WaiterBehindReenteringHoldersGetsInRepeatedly,
                            WaiterBehindALongHoldUsesAlmostNoProcessorTime);

struct LockName {
    template <class Lock>
    static std::string GetName(int)
    {
        if (std::is_same<Lock, trxtest::PureSpinLock>::value) return "PureSpinLock";
        if (std::is_same<Lock, trxtest::SleepingSpinLock>::value) return "SleepingSpinLock";
        return "RecursiveSpinLock";
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Frame, FrameLockWaiting, ::testing::Types<RecursiveSpinLock>, LockName);
// The earlier waiting schemes fail these tests; they run only on request.
using EarlierLocks = ::testing::Types<trxtest::SleepingSpinLock, trxtest::PureSpinLock>;
INSTANTIATE_TYPED_TEST_SUITE_P(DISABLED_Earlier, FrameLockWaiting, EarlierLocks, LockName);

} // namespace
