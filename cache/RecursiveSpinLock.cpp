// SPDX-License-Identifier: Apache-2.0
/// @file cache/RecursiveSpinLock.cpp
/// @brief Entering and leaving the frame's recursive lock.
///
/// The word `flag` holds kHeld, kWoken, kReserved, kSuccessorAsleep,
/// kStarvedAsleep and kVacant, and above them the number of queued waiters.
/// Sleepers use three channels of the word: the queue, the starved waiters
/// and the successor. The kernel wakes the threads of a channel in the order
/// they fell asleep.
///
/// Entering: the free word 0 becomes kHeld in one compare-exchange; any
/// other thread takes the lock whenever it is neither held nor reserved.
/// When it is held and nobody queues, the thread spins for kSpinTime; then,
/// or at once when others queue, it adds itself to the count and sleeps on
/// the queue channel. Threads that others already queue behind do not spin,
/// so however many threads want the lock, few of them use a processor: the
/// holder, at most one woken waiter and the successor.
/// Leaving: kHeld goes in one atomic subtraction. When waiters queue, none of
/// them is awake (kWoken clear) and nobody took the lock meanwhile, the leaver
/// sets kWoken and wakes one. The woken waiter spins for kSpinTime, takes the
/// lock if it comes free, else clears kWoken and sleeps again. So a leave
/// makes a system call only when a waiter sleeps and none is awake already.
///
/// No lost wake-up. A queued waiter sleeps only on a value that is held or
/// reserved and has kWoken clear (it clears kWoken itself first), and the
/// kernel compares the word with that value as it puts the thread to sleep,
/// so a change of the word before then makes the thread look again. Whenever
/// the lock is freed while waiters queue and none is the successor, either
/// the leaver wakes one or kWoken is set, which only a leaver or a successor
/// taking the lock sets, right before it wakes one; and a waiter clears it
/// only in the operation that takes the lock or right before it sleeps on a
/// held or reserved value, whose leave repeats the argument. A wake that
/// finds nobody asleep was meant for a waiter on its way to sleep, which sees
/// the changed word instead. Clearing kWoken while another woken waiter is
/// still awake only lets one more leave wake a thread. The starved channel
/// is tried first and kStarvedAsleep dropped when nobody sleeps there; then
/// either channel serves. A lock kept vacant for a starved waiter (kReserved
/// with kVacant) is freed by no leave: the waiter woken for it takes the
/// succession up or frees the lock, trying again until its change lands,
/// and sleeps only after that; a successor whose wake found nobody frees it
/// itself.
///
/// No starvation. Threads that leave and enter again at once take the free
/// lock before a woken waiter has even run, and a woken waiter that misses it
/// sleeps again behind the others. So a queued waiter that is awake while
/// another thread holds the lock, and has waited kStarvationTime, leaves the
/// queue and becomes the successor (kReserved; one at a time): nobody else
/// may take the lock, threads that arrive queue, and the leave that frees it
/// wakes the successor if it sleeps. A starved waiter that finds a successor
/// already sleeps on the starved channel (kStarvedAsleep), and waiters that
/// starve later join it there rather than overtake it. The successor clears
/// kReserved in the operation that takes the lock and wakes a queued waiter,
/// starved ones first, so that the next successor is named while it holds
/// the lock. Behind few waiters (kMostQueuedForAlarm) each sleeps no longer
/// than until it starves, and a successor that wakes a starved waiter keeps
/// the lock for it (kReserved with kVacant) until it has taken up the
/// succession: then nobody who starved waits for more holds than there are
/// starved waiters ahead of it, however long the holds and the wake-ups
/// take. Behind many, a waiter finds that it starves when the turns of the
/// queue wake it, and the lock goes to whoever is quickest between the
/// hand-overs, which keeps those, each a wake-up of a sleeping thread, from
/// slowing the lock.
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
        // None sleeps there: a starved waiter on its way to sleep sees the
        // word change and marks it again.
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

// One thread's wait for the lock.
class Waiter {
public:
    Waiter(std::atomic<int32_t>& word, int32_t seen) : word_(word), seen_(seen) {}

    // Returns holding the lock.
    void take()
    {
        if (spinWhileNobodyQueues() || !joinQueue()) return;
        const Clock::time_point starving = Clock::now() + kStarvationTime;
        const bool alarm = queuedCount(seen_) < kMostQueuedForAlarm;
        bool starved = false;      // has waited kStarvationTime
        bool awake = false;        // back from a sleep (woken or not)
        bool woken = false;        // and a wake ended it
        bool starvedLine = false;  // it slept among the starved
        for (;;) {
            seen_ = word_.load(std::memory_order_relaxed);
            if (takeable(seen_)) {
                if (takeFromQueue()) return;
                continue;
            }
            if (awake && !starved) starved = Clock::now() >= starving;
            const bool kept = (seen_ & kReserved) != 0;
            if (awake && (!kept || (seen_ & kVacant) != 0)) {
                // Another thread holds the lock, kept for nobody, or it is
                // kept for a starved waiter woken to take the succession up.
                // Waiters that starved earlier sleep in the order they did:
                // one that comes from elsewhere joins them, but the one woken
                // for a vacant succession has to take it up or free the lock.
                const bool vacancyWoken = kept && woken;
                if (starved && (starvedLine || vacancyWoken || (seen_ & kStarvedAsleep) == 0)) {
                    if (becomeSuccessor()) return waitAsSuccessor();
                    continue;
                }
                if (!kept && !starved) {
                    awake = false;
                    if (woken && spinInQueue()) return;
                    continue;
                }
                if (vacancyWoken && !starved) {
                    // Not waited long enough: the lock is free for all again.
                    // Nobody else frees it, so this thread stays the one
                    // woken for it until its change lands (the holder may
                    // leave or another thread queue meanwhile).
                    if (word_.compare_exchange_strong(seen_, seen_ & ~(kReserved | kVacant),
                                                      std::memory_order_relaxed, std::memory_order_relaxed))
                        woken = false;
                    continue;
                }
            }
            starvedLine = starved;
            awake = sleepInQueue(starved, alarm ? starving : Clock::time_point::max(), woken);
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
            const int32_t next = take ? seen_ | kHeld : withQueued(seen_, 1);
            if (word_.compare_exchange_weak(seen_, next, std::memory_order_acquire, std::memory_order_relaxed))
                return !take;
        }
    }

    // A queued waiter takes the free lock, leaving the queue.
    // @return false when the word changed.
    bool takeFromQueue()
    {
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
    // @return false when the word changed before (look again); `woken`
    //         tells whether a wake ended the sleep.
    bool sleepInQueue(bool starved, Clock::time_point alarm, bool& woken)
    {
        woken = false;
        int32_t next = seen_ & ~kWoken;
        if (starved) next |= kStarvedAsleep;
        if (next != seen_) {
            if (!word_.compare_exchange_strong(seen_, next, std::memory_order_relaxed, std::memory_order_relaxed))
                return false;
            seen_ = next;
        }
        int64_t timeout = -1;
        if (!starved && alarm != Clock::time_point::max()) {
            const Clock::duration left = alarm - Clock::now();
            timeout = std::max<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 0);
        }
        woken = platform::futexWait(word_, seen_, timeout, starved ? kStarvedChannel : kQueueChannel);
        return true;
    }

    // Leaves the queue as the successor, while the lock is held by another
    // thread or kept vacant for a starved waiter. @return false when the
    // word changed.
    bool becomeSuccessor()
    {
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
            word_.fetch_and(~kStarvedAsleep, std::memory_order_relaxed);
        }
        if (platform::futexWake(word_, 1, kQueueChannel) != 0) return;
        word = word_.load(std::memory_order_relaxed);
        while ((word & kVacant) != 0) {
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
            if ((word & kSuccessorAsleep) == 0) return;  // it spins and sees the lock free
            if (flag.compare_exchange_weak(word, word & ~kSuccessorAsleep, std::memory_order_relaxed,
                                           std::memory_order_relaxed)) {
                platform::futexWake(flag, 1, kSuccessorChannel);
                return;
            }
            continue;
        }
        if (queuedCount(word) == 0 || (word & kWoken) != 0) return;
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
    // The word is 0 when nobody waits; with waiters queued the lock may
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
    const int32_t left = flag.fetch_sub(kHeld, std::memory_order_release) - kHeld;
    if (left != 0) wakeAfterLeave(flag, left);
}
