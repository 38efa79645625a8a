// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/ReenteringHolders.h
/// @brief Threads that keep taking a lock again at once, for the tests and
///        benchmarks of a waiter behind them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace trxtest {

/// Keeps its processor busy for `span`.
inline void busyFor(std::chrono::steady_clock::duration span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

/// `count` threads that each take `lock`, keep it for `hold` (busy), leave it
/// and take it again at once, until stopped. Each hold counts itself in
/// entries(); when `guarded` is given, it also adds one to it under the lock.
template <class Lock>
class ReenteringHolders {
public:
    /// Returns once every thread runs.
    ReenteringHolders(Lock& lock, int count, std::chrono::nanoseconds hold, int64_t* guarded = nullptr)
    {
        std::atomic<int> started{0};
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, &lock, &started, hold, guarded] {
                int64_t takes = 0;
                started.fetch_add(1);
                while (!stop_.load(std::memory_order_relaxed)) {
                    lock.enter();
                    entries_.fetch_add(1, std::memory_order_relaxed);
                    if (guarded) ++*guarded;
                    busyFor(hold);
                    lock.leave();
                    ++takes;
                }
                takes_.fetch_add(takes);
            });
        }
        while (started.load() < count) std::this_thread::yield();
    }
    ~ReenteringHolders() { stop(); }
    ReenteringHolders(const ReenteringHolders&) = delete;
    ReenteringHolders& operator=(const ReenteringHolders&) = delete;

    /// How many holds have begun so far: read before a thread asks for the
    /// lock and again once it has it, the difference counts the holds that
    /// went before it meanwhile.
    int64_t entries() const { return entries_.load(std::memory_order_relaxed); }

    /// Stops the threads and waits for them.
    /// @return how many times they took the lock.
    int64_t stop()
    {
        stop_.store(true);
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
        return takes_.load();
    }

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> takes_{0};
    std::atomic<int64_t> entries_{0};
};

} // namespace trxtest
