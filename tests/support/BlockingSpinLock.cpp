// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/BlockingSpinLock.cpp
/// @brief Entering and leaving the frame lock's third waiting scheme.
///
/// Entering: the free word 0 becomes kHeld in one compare-exchange. Otherwise
/// the thread spins for kSpinTime, now and then offering its processor, and
/// takes the lock once it is free and the thread may take it; then it adds
/// kSleepers to the value it saw and sleeps while the word still holds that
/// value; after a wake it spins again. Leaving clears kHeld and kSleepers
/// together and wakes one thread when kSleepers was set. A waiter that has
/// waited kStarvationTime sets kStarving and spins: then only it and threads
/// woken during their wait may take the free lock. The first thread woken
/// after a long sleep that finds the lock free wakes all the others.
#include "tests/support/BlockingSpinLock.h"

#include "platform/Futex.h"
#include "platform/Thread.h"

#include <chrono>
#include <limits>

namespace trxtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kHeld = BlockingSpinLock::kHeld;
constexpr int32_t kSleepers = BlockingSpinLock::kSleepers;
constexpr int32_t kStarving = BlockingSpinLock::kStarving;

// How long a waiter spins before it blocks, at first and after each wake:
// longer than the lock's short holds, short against a channel's decoding.
constexpr auto kSpinTime = std::chrono::microseconds(20);
// How long a starving waiter spins: a few of the short holds that kept
// taking the lock from it.
constexpr auto kStarvingSpinTime = std::chrono::microseconds(100);
// Rounds of the spin between looks at the clock, where the waiter also
// offers its processor to other threads.
constexpr int kSpinRoundsPerRest = 16;
// A waiter that has waited this long has the lock handed to it.
constexpr auto kStarvationTime = std::chrono::milliseconds(1);
// A thread woken after sleeping this long, that finds the lock free, wakes
// all others.
constexpr auto kLongSleep = std::chrono::milliseconds(1);

// A non-zero int32 id of the calling thread (0 marks a free lock).
int32_t threadId()
{
    const int32_t id = platform::kernelThreadId();
    return id != 0 ? id : -1;
}

// One thread's wait for the lock.
class Waiter {
public:
    Waiter(std::atomic<int32_t>& word, int32_t seen) : word_(word), seen_(seen), start_(Clock::now()) {}

    // Returns holding the lock.
    void take()
    {
        bool spin = true;
        for (;;) {
            if (spin) {
                if (spinAndTake()) return;
            } else if (mayTake()) {
                if (tryTake()) return;
                continue;
            }
            // The lock may not be taken in the state seen: sleeping now
            // cannot miss the leave that changes it.
            spin = block();
        }
    }

private:
    // Whether this thread may take a lock kept for a starving waiter.
    bool servedFirst() const { return woken_ || starving_; }

    // Whether this thread may take the lock in the state `seen_`.
    bool mayTake() const { return (seen_ & kHeld) == 0 && ((seen_ & kStarving) == 0 || servedFirst()); }

    // One attempt, when mayTake(); seen_ is updated when it fails.
    bool tryTake()
    {
        int32_t taken = seen_ | kHeld;
        if (blocked_) taken |= kSleepers;    // others may still sleep
        if (starving_) taken &= ~kStarving;  // the one starving waiter is served
        return word_.compare_exchange_weak(seen_, taken, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // Looks at the word for a while and takes the lock when it can.
    // @return false when it stops with a state in which it may not take it.
    bool spinAndTake()
    {
        const Clock::time_point end = Clock::now() + (starving_ ? kStarvingSpinTime : kSpinTime);
        for (int round = 1;; ++round) {
            if (mayTake()) {
                if (tryTake()) return true;
                continue;  // lost to another thread; seen_ holds the new value
            }
            if (round % kSpinRoundsPerRest != 0) {
                platform::cpuRelax();
            } else {
                if (Clock::now() >= end) return false;
                // Lets a holder that shares this processor run on.
                platform::yieldThread();
            }
            seen_ = word_.load(std::memory_order_relaxed);
        }
    }

    // Marks the word and sleeps until woken or the word changes; a thread
    // that may still become the starving waiter sleeps only until it would.
    // @return true when it should spin (after a wake, or as the starving
    //         waiter).
    bool block()
    {
        const bool mayStarve = !starving_ && (seen_ & kStarving) == 0;
        const Clock::time_point now = Clock::now();
        int32_t marks = kSleepers;
        if (mayStarve && now - start_ >= kStarvationTime) marks |= kStarving;
        if ((seen_ & marks) != marks) {
            if (!word_.compare_exchange_strong(seen_, seen_ | marks, std::memory_order_relaxed,
                                               std::memory_order_relaxed))
                return false;  // the word changed: look again
            seen_ |= marks;
        }
        blocked_ = true;
        if ((marks & kStarving) != 0) {
            // Threads arriving now keep off the lock, so it is this
            // thread's at the next leave: wait for that spinning.
            starving_ = true;
            return true;
        }
        const int64_t timeout =
            mayStarve ? std::chrono::duration_cast<std::chrono::nanoseconds>(start_ + kStarvationTime - now).count()
                      : -1;
        if (!platform::futexWait(word_, seen_, timeout)) {
            seen_ = word_.load(std::memory_order_relaxed);
            return false;
        }
        woken_ = true;
        seen_ = word_.load(std::memory_order_relaxed);
        if ((seen_ & kHeld) == 0 && Clock::now() - now >= kLongSleep)
            platform::futexWake(word_, std::numeric_limits<int>::max());
        return true;
    }

    std::atomic<int32_t>& word_;
    int32_t seen_;  // the word as last read
    const Clock::time_point start_;
    bool blocked_ = false;   // has set kSleepers
    bool woken_ = false;     // a wake reached this thread during this wait
    bool starving_ = false;  // this thread's kStarving is in the word
};

} // namespace

void BlockingSpinLock::enter()
{
    const int32_t self = threadId();
    // Only the holder can have stored its own id, so a match means this
    // thread holds the lock and may touch depth.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    int32_t seen = 0;
    if (!flag.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        Waiter(flag, seen).take();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

void BlockingSpinLock::leave()
{
    if (--depth > 0) return;
    depth = 0;
    owner.store(0, std::memory_order_relaxed);
    int32_t seen = kHeld;
    if (flag.compare_exchange_strong(seen, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    while (!flag.compare_exchange_weak(seen, seen & ~(kHeld | kSleepers), std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
    if ((seen & kSleepers) != 0) platform::futexWake(flag, 1);
}

} // namespace trxtest
