// SPDX-License-Identifier: Apache-2.0
/// @file platform/Event.h
/// @brief Manual- and auto-reset events, with waits on one or on either of two.
///
/// An event is signalled by `set` and unsignalled by `reset`. A wait on a
/// manual-reset event leaves it signalled; a wait that returns because of an
/// auto-reset event unsignals it again, so each `set` releases one such wait.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

/// Time-out value for waits without limit.
constexpr int kWaitForever = -1;

class Event {
public:
    /// An unnamed event, unsignalled unless `initiallySet`.
    explicit Event(bool manualReset, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// Signals the event and wakes its waiters.
    void set();
    /// Unsignals the event.
    void reset();

    /// Waits until the event is signalled or `timeoutMs` milliseconds have
    /// passed (`kWaitForever`: no limit; 0: only tests the event).
    /// @return true when signalled, false on time-out.
    bool wait(int timeoutMs = kWaitForever);

    /// Waits until `first` or `second` is signalled; when both are, `first`
    /// wins. Only the event that ends the wait is unsignalled (auto-reset).
    /// @return 0 for first, 1 for second, -1 on time-out.
    static int waitAny(Event& first, Event& second, int timeoutMs = kWaitForever);

private:
    struct Waiter;

    bool consumeLocked();
    bool tryConsume();
    void addWaiter(Waiter* waiter);
    void removeWaiter(Waiter* waiter);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Waiter*> waiters_;  // waits on this and another event
    const bool manualReset_;
    bool signalled_;
};

} // namespace platform
