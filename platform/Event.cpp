// SPDX-License-Identifier: Apache-2.0
/// @file platform/Event.cpp
/// @brief Events on a mutex and a condition variable.
///
/// Everything an event does to wake a waiter happens while it holds its own
/// mutex, so a waiter that returns from a wait (and may then destroy the
/// event) cannot run before `set` has finished touching it.
#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace platform {

// One wait on two events: each event it watches bumps `wakeups` when set.
struct Event::Waiter {
    std::mutex lock;
    std::condition_variable woken;
    uint64_t wakeups = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(int timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), signalled_(initiallySet)
{
}

Event::~Event() = default;

void Event::set()
{
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
    changed_.notify_all();
    for (Waiter* waiter : waiters_) {
        std::lock_guard<std::mutex> inner(waiter->lock);
        ++waiter->wakeups;
        waiter->woken.notify_all();
    }
}

void Event::reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;
}

bool Event::consumeLocked()
{
    if (!signalled_) return false;
    if (!manualReset_) signalled_ = false;
    return true;
}

bool Event::tryConsume()
{
    std::lock_guard<std::mutex> guard(lock_);
    return consumeLocked();
}

bool Event::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock_);
    if (timeoutMs < 0) {
        changed_.wait(guard, [this] { return signalled_; });
    } else if (!changed_.wait_until(guard, deadlineAfter(timeoutMs), [this] { return signalled_; })) {
        return false;
    }
    return consumeLocked();
}

void Event::addWaiter(Waiter* waiter)
{
    std::lock_guard<std::mutex> guard(lock_);
    waiters_.push_back(waiter);
}

void Event::removeWaiter(Waiter* waiter)
{
    std::lock_guard<std::mutex> guard(lock_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

int Event::waitAny(Event& first, Event& second, int timeoutMs)
{
    Waiter waiter;
    first.addWaiter(&waiter);
    second.addWaiter(&waiter);
    const Clock::time_point deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);

    int result = -1;
    for (;;) {
        // Read the wake-up count before testing the events: a set that comes
        // after the tests raises it and ends the wait below at once.
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(waiter.lock);
            seen = waiter.wakeups;
        }
        if (first.tryConsume()) {
            result = 0;
            break;
        }
        if (second.tryConsume()) {
            result = 1;
            break;
        }
        std::unique_lock<std::mutex> guard(waiter.lock);
        const auto woken = [&] { return waiter.wakeups != seen; };
        if (timeoutMs < 0) {
            waiter.woken.wait(guard, woken);
        } else if (!waiter.woken.wait_until(guard, deadline, woken)) {
            break;
        }
    }
    first.removeWaiter(&waiter);
    second.removeWaiter(&waiter);
    return result;
}

} // namespace platform
