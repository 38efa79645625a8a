// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.cpp
/// @brief Entering and leaving the frame's recursive lock.
///
/// The word `flag` holds kHeld, kWoken, kReserved, kSuccessorAsleep,
/// kStarvedAsleep and kVacant, and above them the count of queued waiters.
/// Sleepers use three futex channels of the word: the queue, the starved
/// waiters and the successor. The kernel wakes the threads of a channel in
/// the order they fell asleep. Every change of the word is one atomic
/// operation; each names the invariant it keeps.
///
/// Invariants of the word:
/// - I1 kHeld: set only by the thread that takes the lock, from a word
///   without kHeld and, unless it is the successor, without kReserved;
///   cleared only by the holder's last leave. One thread holds the lock.
/// - I2 count: a thread adds itself as it joins the queue and takes itself
///   off in the operation that takes the lock or makes it the successor;
///   nobody else changes it. The successor is not counted.
/// - I3 kReserved: set by a queued waiter that has starved (waited
///   kStarvationTime) as it becomes the successor, from a word not reserved
///   or kept vacant; cleared by the successor in the operation that takes
///   the lock. Without kVacant there is exactly one successor.
/// - I4 kVacant, only with kReserved: set by a successor as it takes the lock
///   with 1 to kMostQueuedForAlarm - 1 waiters queued, right before it wakes
///   one. Cleared by an awake waiter that has starved, as it takes the
///   succession up; by the waiter woken for it when that one has not
///   starved, freeing the lock for all (with kReserved); or by that successor
///   when its wake found nobody. No leave clears it.
/// - I5 kSuccessorAsleep: set by the successor right before it sleeps;
///   cleared by the successor as it takes the lock, or by the leave that
///   wakes it.
/// - I6 kWoken: set by a leaver, on a free word kept for nobody, or by a
///   successor as it takes the lock, each right before it wakes a queued
///   waiter; cleared by a queued waiter as it leaves the queue or right
///   before it sleeps. A leave wakes a queued waiter only with kWoken clear.
/// - I7 kStarvedAsleep: set by a starved waiter right before it sleeps on the
///   starved channel; cleared when a wake there finds nobody, or as the last
///   queued waiter leaves the queue.
/// - I8 sleep: a queued waiter sleeps only on a word held or reserved, with
///   kWoken clear; the successor only on a held word with kSuccessorAsleep;
///   the waiter woken for a vacant succession not before it has cleared
///   kVacant. The kernel compares the word as it puts a thread to sleep, so
///   a change before then makes the thread look again.
/// - I9 wake: the lock free and kept for nobody while waiters queue has a
///   queued waiter awake (kWoken set, or one on its way to sleep that sees
///   the changed word) or is woken by the leave; free and kept for the
///   successor, the successor spins or the leave wakes it (I5); kept vacant,
///   the waiter woken for it settles it (I4, I8). A wake that finds nobody
///   asleep was meant for a waiter on its way to sleep, which sees the
///   changed word instead. So no thread sleeps on a lock that nobody wakes.
///
/// Few threads use a processor however many want the lock: an arriving
/// thread spins for kSpinTime only while nobody queues, else it queues and
/// sleeps at once; then spin the holder, at most one woken waiter and the
/// successor. A leave makes a system call only when a waiter sleeps and none
/// is awake (I6).
///
/// Order. Threads that leave and enter again at once take the free lock
/// before a woken waiter runs, so a queued waiter that is back from a sleep
/// and has starved becomes the successor: nobody else may take the lock
/// (I1, I3). A starved waiter that finds a successor named sleeps among the
/// starved, and later starved waiters join it there rather than overtake
/// it; a successor that takes the lock wakes a starved waiter first.
/// - Behind fewer than kMostQueuedForAlarm waiters a waiter sleeps no longer
///   than until it starves, and a successor keeps the lock vacant for the
///   waiter it wakes (I4): a waiter that has waited kStarvationTime gets the
///   lock after at most one hold per starved waiter ahead of it, however
///   long the holds and the wake-ups take.
/// - Behind more, there is no order. A waiter finds that it starves only
///   when the turns of the queue wake it; no succession is kept vacant, so a
///   starved waiter that is woken (or whose sleep a signal ends) while a
///   successor is named sleeps again at the tail of the starved channel. The
///   lock goes to whoever is quickest between the hand-overs, each a wake-up
///   of a sleeping thread, which keeps them off the lock's path. Keeping the
///   order there too, with alarms and a vacant succession at every count,
///   gave 80 thousand takes/s at 1000 threads with 0.1 us holds against 1.6
///   million for std::mutex. lock_wait_bench's WaitsBehindManyThreads
///   measures the waits.
///
/// Order of memory: the operations that set kHeld acquire, the one that
/// clears it releases, and every other change of the word is a
/// read-modify-write too, so a holder's writes happen before the next
/// holder's reads whatever the kernel calls do.
#include "cache/RecursiveSpinLock.h"

#include "platform/Futex.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kHeld = RecursiveSpinLock::kHeld;
constexpr int32_t kWoken = RecursiveSpinLock::kWoken;
constexpr int32_t kReserved = RecursiveSpinLock::kReserved;
constexpr int32_t kSuccessorAsleep = RecursiveSpinLock::kSuccessorAsleep;
constexpr int32_t kStarvedAsleep = RecursiveSpinLock::kStarvedAsleep;
constexpr int32_t kVacant = RecursiveSpinLock::kVacant;
constexpr int32_t kQueued = RecursiveSpinLock::kQueued;

// The channels of the lock word: queued waiters that have not waited
// kStarvationTime yet, those that have, and the successor.
constexpr uint32_t kQueueChannel = 1;
constexpr uint32_t kStarvedChannel = 2;
constexpr uint32_t kSuccessorChannel = 4;

// How long a waiter spins before it sleeps (an arriving thread when nobody
// queues, a woken waiter, the successor): longer than the lock's short holds
// and the way of a freed lock to a spinning thread, short against a
// channel's decoding and against waking a sleeping thread.
constexpr auto kSpinTime = std::chrono::microseconds(4);
// Rounds of a spin between looks at the clock.
constexpr int kSpinRoundsPerClockLook = 8;
// A waiter that has waited this long becomes the successor.
constexpr auto kStarvationTime = std::chrono::milliseconds(1);
// A waiter that joins fewer queued waiters than this sleeps no longer than
// until it starves. Behind more, the turns of the queue (a leave wakes its
// head) find it starving soon enough, and an alarm for each of many waiters
// would cost more processor time than the lock's own work.
constexpr int32_t kMostQueuedForAlarm = 8;

// A non-zero int32 id of the calling thread (0 marks a free lock), without a
// system call.
int32_t callerId()
{
    const int32_t id = static_cast<int32_t>(platform::currentThreadId());
    return id != 0 ? id : -1;
}

int32_t queuedCount(int32_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word) / kQueued); }

// The word with `delta` queued waiters more (in unsigned arithmetic: the
// count cannot reach the sign bit with the threads a process can have).
int32_t withQueued(int32_t word, int32_t delta)
{
    return static_cast<int32_t>(static_cast<uint32_t>(word) + static_cast<uint32_t>(delta * kQueued));
}

// The word after a queued waiter leaves the queue (taking the lock or the
// succession): it may be the woken waiter, so kWoken goes; with the last
// waiter gone, nobody sleeps among the starved either.
int32_t leavingQueue(int32_t word)
{
    const int32_t next = withQueued(word, -1) & ~kWoken;
    return queuedCount(next) == 0 ? next & ~kStarvedAsleep : next;
}

// Whether a thread that is not the successor may take the lock.
bool takeable(int32_t word) { return (word & (kHeld | kReserved)) == 0; }

// Wakes one queued waiter, one of the starved first. `word` is a value of the
// lock word from after the leave or take that calls for the wake.
void wakeQueued(std::atomic<int32_t>& flag, int32_t word)
{
    if ((word & kStarvedAsleep) != 0) {
        if (platform::futexWake(flag, 1, kStarvedChannel) != 0) return;
        // I7: none sleeps there; a starved waiter on its way to sleep sees
        // the word change and marks it again.
        flag.fetch_and(~kStarvedAsleep, std::memory_order_relaxed);
    }
    platform::futexWake(flag, 1, kQueueChannel | kStarvedChannel);
}

// A spin of kSpinTime from its first pause.
class Spin {
public:
    // Pauses once. @return false once the time is over.
    bool next()
    {
        if (rounds_ == 0) end_ = Clock::now() + kSpinTime;
        platform::cpuRelax();
        if (++rounds_ % kSpinRoundsPerClockLook != 0) return true;
        return Clock::now() < end_;
    }

private:
    Clock::time_point end_;
    int rounds_ = 0;
};

// The sleep that a queued waiter is back from.
struct Sleep {
    // The channel it slept on; 0 when it is to sleep again before it decides
    // anything (it has just joined, its word changed before it could sleep,
    // or it decided to sleep on).
    uint32_t channel = 0;
    // A wake ended it (not the alarm or a signal).
    bool woken = false;
};

// True when a successor is named: the lock is kept for it, not vacant.
bool successorNamed(int32_t word) { return (word & (kReserved | kVacant)) == kReserved; }

// One thread's wait for the lock.
class Waiter {
public:
    Waiter(std::atomic<int32_t>& word, int32_t seen) : word_(word), seen_(seen) {}

    // Returns holding the lock.
    void take()
    {
        if (spinWhileNobodyQueues() || !joinQueue()) return;
        const Clock::time_point starving = Clock::now() + kStarvationTime;
        // Behind few waiters a queued waiter sleeps no longer than until it
        // starves; behind more, until a wake.
        const Clock::time_point alarm =
            queuedCount(seen_) < kMostQueuedForAlarm ? starving : Clock::time_point::max();
        bool starved = false;  // has waited kStarvationTime, as seen back from a sleep
        Sleep last;
        for (;;) {
            seen_ = word_.load(std::memory_order_relaxed);
            if (takeable(seen_)) {
                if (takeFromQueue()) return;
                continue;
            }
            if (last.channel != 0) {
                if (!starved) starved = Clock::now() >= starving;
                if (!successorNamed(seen_)) {
                    // Held and kept for nobody, or kept vacant for a starved
                    // waiter woken to take the succession up (I4).
                    const bool kept = (seen_ & kReserved) != 0;
                    const bool vacancyWoken = kept && last.woken;
                    if (starved) {
                        // Starved waiters succeed in the order they starved:
                        // one back from the starved channel, or the one woken
                        // for the vacancy, which has to settle it (I8); one
                        // from elsewhere only when none sleeps there, else it
                        // joins them.
                        if (last.channel == kStarvedChannel || vacancyWoken || (seen_ & kStarvedAsleep) == 0) {
                            if (becomeSuccessor()) return waitAsSuccessor();
                            continue;
                        }
                    } else if (!kept) {
                        // A woken waiter spins a moment for the lock, then
                        // sleeps on.
                        const bool woken = last.woken;
                        last = Sleep{};
                        if (woken && spinInQueue()) return;
                        continue;
                    } else if (vacancyWoken) {
                        // Not waited long enough: I4, the lock is free for
                        // all again. Nobody else frees it, so this thread
                        // stays the one woken for it until its change lands
                        // (the holder may leave or another thread queue
                        // meanwhile).
                        if (word_.compare_exchange_strong(seen_, seen_ & ~(kReserved | kVacant),
                                                          std::memory_order_relaxed, std::memory_order_relaxed))
                            last.woken = false;
                        continue;
                    }
                }
            }
            last = sleepInQueue(starved, alarm);
        }
    }

private:
    // An arriving thread spins while nobody queues and the lock is not kept
    // for a successor. @return true when it took the lock.
    bool spinWhileNobodyQueues()
    {
        Spin spin;
        for (;;) {
            if (queuedCount(seen_) != 0 || (seen_ & kReserved) != 0) return false;
            if ((seen_ & kHeld) == 0) {
                // I1: free and kept for nobody.
                if (word_.compare_exchange_weak(seen_, seen_ | kHeld, std::memory_order_acquire,
                                                std::memory_order_relaxed))
                    return true;
                continue;
            }
            if (!spin.next()) return false;
            seen_ = word_.load(std::memory_order_relaxed);
        }
    }

    // Counts this thread among the queued waiters, or takes the lock when it
    // may. @return false when it took the lock.
    bool joinQueue()
    {
        for (;;) {
            const bool take = takeable(seen_);
            // I1 when it takes the lock, I2 when it queues.
            const int32_t next = take ? seen_ | kHeld : withQueued(seen_, 1);
            if (word_.compare_exchange_weak(seen_, next, std::memory_order_acquire, std::memory_order_relaxed))
                return !take;
        }
    }

    // A queued waiter takes the free lock, leaving the queue.
    // @return false when the word changed.
    bool takeFromQueue()
    {
        // I1, and I2, I6, I7 as it leaves the queue.
        const int32_t next = leavingQueue(seen_ | kHeld);
        return word_.compare_exchange_strong(seen_, next, std::memory_order_acquire, std::memory_order_relaxed);
    }

    // A woken waiter spins while the lock is held and not reserved.
    // @return true when it took the lock.
    bool spinInQueue()
    {
        Spin spin;
        while (spin.next()) {
            seen_ = word_.load(std::memory_order_relaxed);
            if ((seen_ & kReserved) != 0) return false;
            if ((seen_ & kHeld) == 0 && takeFromQueue()) return true;
        }
        return false;
    }

    // Clears kWoken (this thread may be the woken waiter) and sleeps while
    // the word holds the value seen, which is held or reserved: among the
    // starved, or in the queue until `alarm` at the latest.
    // @return the sleep; none when the word changed before it (look again).
    Sleep sleepInQueue(bool starved, Clock::time_point alarm)
    {
        // I6, I7 and I8: kWoken clear, kStarvedAsleep set for the starved
        // channel, on the held or reserved value seen.
        int32_t next = seen_ & ~kWoken;
        if (starved) next |= kStarvedAsleep;
        if (next != seen_) {
            if (!word_.compare_exchange_strong(seen_, next, std::memory_order_relaxed, std::memory_order_relaxed))
                return Sleep{};
            seen_ = next;
        }
        int64_t timeout = -1;
        if (!starved && alarm != Clock::time_point::max()) {
            const Clock::duration left = alarm - Clock::now();
            timeout = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 0);
        }
        const uint32_t channel = starved ? kStarvedChannel : kQueueChannel;
        return Sleep{channel, platform::futexWait(word_, seen_, timeout, channel)};
    }

    // Leaves the queue as the successor, while the lock is held by another
    // thread or kept vacant for a starved waiter. @return false when the
    // word changed.
    bool becomeSuccessor()
    {
        // I3 from a word kept for nobody or vacant, I4 taking the vacancy up,
        // and I2, I6, I7 as it leaves the queue.
        const int32_t next = leavingQueue(seen_ | kReserved) & ~kVacant;
        return word_.compare_exchange_strong(seen_, next, std::memory_order_relaxed, std::memory_order_relaxed);
    }

    // Returns holding the lock, which nobody else may take once it is free.
    void waitAsSuccessor()
    {
        Spin spin;
        bool spinning = true;
        for (;;) {
            seen_ = word_.load(std::memory_order_relaxed);
            if ((seen_ & kHeld) == 0) {
                // Taking the lock, wake a queued waiter (a starved one
                // first), so that a waiter that has waited as long can become
                // the next successor before this thread leaves. Behind few
                // waiters, the lock stays kept for the woken one until it
                // has looked: a starved waiter then waits for at most one
                // hold per starved waiter ahead of it, however late the
                // wake-ups come.
                int32_t next = (seen_ | kHeld) & ~(kReserved | kSuccessorAsleep);
                const bool handOn = queuedCount(next) != 0 && queuedCount(next) < kMostQueuedForAlarm;
                const bool wake = handOn || (queuedCount(next) != 0 && (next & kWoken) == 0);
                if (handOn) {
                    next |= kReserved | kVacant;
                } else if (wake) {
                    next |= kWoken;
                }
                // I1 as the successor, I3 and I5 cleared; I4 kept vacant
                // behind few waiters, else I6 before the wake.
                if (word_.compare_exchange_strong(seen_, next, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
                    if (handOn) {
                        handOnToNext(next);
                    } else if (wake) {
                        wakeQueued(word_, next);
                    }
                    return;
                }
                continue;
            }
            if (spinning && spin.next()) continue;
            spinning = false;
            if ((seen_ & kSuccessorAsleep) == 0) {
                // I5 and I8: set on the held word it sleeps on.
                if (!word_.compare_exchange_strong(seen_, seen_ | kSuccessorAsleep, std::memory_order_relaxed,
                                                   std::memory_order_relaxed))
                    continue;
                seen_ |= kSuccessorAsleep;
            }
            platform::futexWait(word_, seen_, -1, kSuccessorChannel);
        }
    }

    // Wakes a queued waiter (a starved one first) to take the vacant
    // succession up, or to free the lock for all when it has not waited
    // long enough. When nobody sleeps (a waiter on its way to sleep sees the
    // word change) the lock is freed for all here, unless a waiter has
    // taken the succession up meanwhile. `word` is the word as this thread
    // took the lock.
    void handOnToNext(int32_t word)
    {
        if ((word & kStarvedAsleep) != 0) {
            if (platform::futexWake(word_, 1, kStarvedChannel) != 0) return;
            // I7: none sleeps there.
            word_.fetch_and(~kStarvedAsleep, std::memory_order_relaxed);
        }
        if (platform::futexWake(word_, 1, kQueueChannel) != 0) return;
        word = word_.load(std::memory_order_relaxed);
        while ((word & kVacant) != 0) {
            // I4: the wake found nobody to settle the vacancy.
            if (word_.compare_exchange_weak(word, word & ~(kReserved | kVacant), std::memory_order_relaxed,
                                            std::memory_order_relaxed))
                return;
        }
    }

    std::atomic<int32_t>& word_;
    int32_t seen_;  // the word as last read
};

// After a leave that found more than kHeld in the word (`word` is the value
// it left): wakes the successor when it sleeps, or a queued waiter when none
// is awake, unless another thread has taken the lock meanwhile, whose leave
// does so in turn.
void wakeAfterLeave(std::atomic<int32_t>& flag, int32_t word)
{
    for (;;) {
        if ((word & kHeld) != 0) return;
        if ((word & kReserved) != 0) {
            // Kept vacant: the waiter woken for it settles it (I4). Else
            // the successor spins and sees the lock free, or sleeps (I5).
            if ((word & kSuccessorAsleep) == 0) return;
            // I5: the leave that wakes the successor clears the mark.
            if (flag.compare_exchange_weak(word, word & ~kSuccessorAsleep, std::memory_order_relaxed,
                                           std::memory_order_relaxed)) {
                platform::futexWake(flag, 1, kSuccessorChannel);
                return;
            }
            continue;
        }
        if (queuedCount(word) == 0 || (word & kWoken) != 0) return;
        // I6 and I9: free, kept for nobody, nobody awake: wake one.
        if (flag.compare_exchange_weak(word, word | kWoken, std::memory_order_relaxed, std::memory_order_relaxed)) {
            wakeQueued(flag, word);
            return;
        }
    }
}

} // namespace

void RecursiveSpinLock::enter()
{
    const int32_t self = callerId();
    // Only the holder can have stored its own id, so a match means this
    // thread holds the lock and may touch depth.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    // I1: the word is 0 when nobody waits; with waiters queued the lock may
    // still be free to take.
    int32_t seen = 0;
    if (!flag.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed) &&
        !(takeable(seen) &&
          flag.compare_exchange_strong(seen, seen | kHeld, std::memory_order_acquire, std::memory_order_relaxed)))
        Waiter(flag, seen).take();
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

void RecursiveSpinLock::leave()
{
    // A thread that does not hold the lock never finds its own id here.
    if (owner.load(std::memory_order_relaxed) != callerId()) return;
    if (--depth > 0) return;
    depth = 0;
    owner.store(0, std::memory_order_relaxed);
    // I1: the holder's last leave.
    const int32_t left = flag.fetch_sub(kHeld, std::memory_order_release) - kHeld;
    if (left != 0) wakeAfterLeave(flag, left);
}
