// SPDX-License-Identifier: Apache-2.0
// The frame's recursive lock: exclusion and re-entry, waiters blocked in the
// kernel and woken one after another, a waiter behind threads that take the
// lock again at once, the processor time of a waiter behind a long hold, and
// a leave from a thread that does not hold the lock.
//
// The typed tests run over the lock. Besides the frame's lock they are
// instantiated, disabled, for the three earlier waiting schemes, which fail
// them: run `cache_tests --gtest_also_run_disabled_tests
// --gtest_filter='DISABLED_Earlier*'` to see it.
#include "cache/RecursiveSpinLock.h"

#include "platform/ThreadCpuTime.h"
#include "tests/support/BlockingSpinLock.h"
#include "tests/support/EarlierFrameLocks.h"
#include "tests/support/ReenteringHolders.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    std::atomic<int> entered{0};
    lock.enter();
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t) {
        waiters.emplace_back([&] {
            lock.enter();
            entered.fetch_add(1);
            lock.leave();
        });
    }
    // Queued, or the one that has waited long enough to be served next.
    waitUntil([&] {
        const int32_t flag = lock.flag.load();
        return flag / RecursiveSpinLock::kQueued + ((flag & RecursiveSpinLock::kReserved) != 0 ? 1 : 0) == 3;
    });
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

// 7 threads hold the lock for a while and take it again at once; one more
// thread asks for it again and again, working 30 us between its requests, as
// a thread that arrives anew each time. Counted is how many holds the others
// begin while it waits once. With holds of 2 ms, in which its millisecond
// passes, it is served after at most one hold per other thread: 7 (a lock
// that lets threads take it again at once passes it by dozens to hundreds).
// With holds of 20 us, about a millisecond's worth (50) pass it before it
// counts as starved, then a few; but it has to run to be served, and on a
// machine with many more busy threads than processors (sanitizer builds
// under parallel ctest) the holders that do run pass it by a thousand and
// more, so that bound only tells the lock from one that never hands over
// (tens or hundreds of thousands). Meanwhile the lock still excludes: a
// count kept under it adds up.
struct ReenteringCase {
    const char* name;
    std::chrono::microseconds hold;
    int requests;
    int64_t mostPassed;  // holds that others may begin during one wait
};

const ReenteringCase kReenteringCases[] = {
    {"short holds", std::chrono::microseconds(20), 200, 4000},
    {"long holds", std::chrono::microseconds(2000), 25, 14},
};

TYPED_TEST_P(FrameLockWaiting, WaiterBehindReenteringHoldersIsPassedByFewHolds)
{
    constexpr int kHolders = 7;
    constexpr auto kGap = std::chrono::microseconds(30);
    constexpr auto kGiveUp = std::chrono::seconds(20);
    // A waiter counts as starved only once it runs after its millisecond: on
    // a machine with far more busy threads than processors, one round in a
    // few dozen sees it kept off a processor while holds go by. A lock that
    // does not hand itself over fails every round; the lock must pass one of
    // kRounds.
    constexpr int kRounds = 3;

    for (const ReenteringCase& c : kReenteringCases) {
        SCOPED_TRACE(c.name);
        int64_t fewestPassed = INT64_MAX;
        for (int round = 0; round < kRounds && fewestPassed > c.mostPassed; ++round) {
            TypeParam lock;
            int64_t guarded = 0;  // changed only under the lock
            trxtest::ReenteringHolders<TypeParam> holders(lock, kHolders, c.hold, &guarded);
            int got = 0;
            int64_t mostPassed = 0;
            const Clock::time_point start = Clock::now();
            while (got < c.requests && Clock::now() - start < kGiveUp) {
                const int64_t before = holders.entries();
                lock.enter();
                mostPassed = std::max(mostPassed, holders.entries() - before);
                ++guarded;
                ++got;
                lock.leave();
                trxtest::busyFor(kGap);
            }
            const int64_t holderTakes = holders.stop();

            ASSERT_EQ(got, c.requests) << "requests granted within " << kGiveUp.count() << " s";
            EXPECT_EQ(guarded, got + holderTakes);
            EXPECT_EQ(lock.flag.load(), 0);
            fewestPassed = std::min(fewestPassed, mostPassed);
        }
        EXPECT_LE(fewestPassed, c.mostPassed) << "holds that other threads began during one wait, in the best of "
                                              << kRounds << " rounds";
    }
}

// While one thread holds the lock for a second, a thread waiting for it
// spends almost no processor time: it blocks instead of spinning or polling.
// The holder starts timing its hold once the waiter is about to ask. A
// blocked waiter's cost does not grow with the hold: a few microseconds of
// spinning before it blocks and again when it has waited long enough to be
// served next, and two wake-ups; a waiter that polls every millisecond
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

// A thread that does not hold the lock calls leave, while another holds it
// once and then twice: the record stays as it was, so the holder still
// excludes others and leaves as often as it entered.
TYPED_TEST_P(FrameLockWaiting, LeaveByAThreadThatDoesNotHoldItChangesNothing)
{
    TypeParam lock;
    lock.enter();
    for (int depth = 1; depth <= 2; ++depth) {
        SCOPED_TRACE(depth);
        const int32_t flag = lock.flag.load();
        const int32_t owner = lock.owner.load();
        std::thread stray([&] { lock.leave(); });
        stray.join();
        EXPECT_EQ(lock.flag.load(), flag);
        EXPECT_EQ(lock.owner.load(), owner);
        EXPECT_EQ(lock.depth, depth);
        lock.enter();
    }
    lock.leave();
    lock.leave();
    lock.leave();
    EXPECT_EQ(lock.flag.load(), 0);
    EXPECT_EQ(lock.owner.load(), 0);
    EXPECT_EQ(lock.depth, 0);
}

REGISTER_TYPED_TEST_SUITE_P(FrameLockWaiting, WaiterBehindReenteringHoldersIsPassedByFewHolds,
                            WaiterBehindALongHoldUsesAlmostNoProcessorTime,
                            LeaveByAThreadThatDoesNotHoldItChangesNothing);

struct LockName {
    template <class Lock>
    static std::string GetName(int)
    {
        if (std::is_same<Lock, trxtest::PureSpinLock>::value) return "PureSpinLock";
        if (std::is_same<Lock, trxtest::SleepingSpinLock>::value) return "SleepingSpinLock";
        if (std::is_same<Lock, trxtest::BlockingSpinLock>::value) return "BlockingSpinLock";
        return "RecursiveSpinLock";
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Frame, FrameLockWaiting, ::testing::Types<RecursiveSpinLock>, LockName);
// The earlier waiting schemes fail these tests; they run only on request.
using EarlierLocks = ::testing::Types<trxtest::BlockingSpinLock, trxtest::SleepingSpinLock, trxtest::PureSpinLock>;
INSTANTIATE_TYPED_TEST_SUITE_P(DISABLED_Earlier, FrameLockWaiting, EarlierLocks, LockName);

} // namespace
