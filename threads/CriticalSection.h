// SPDX-License-Identifier: Apache-2.0
/// @file threads/CriticalSection.h
/// @brief Recursive locks: a plain one and one that spins before it blocks.
///
/// The thread that holds either lock may enter it again; it must leave it as
/// many times as it entered. Both are held through std::lock_guard or
/// std::unique_lock (lock and unlock are enter and leave).
#pragma once

#include <mutex>

namespace KUtils {

/// A recursive lock that blocks at once when it is held by another thread.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { mutex_.lock(); }
    void leave() { mutex_.unlock(); }
    /// Enters when that needs no wait.
    /// @return true when entered.
    bool tryEnter() { return mutex_.try_lock(); }
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex mutex_;
};

/// A recursive lock for short sections on hot paths: it retries 2000 times
/// before it blocks.
class SpinCriticalSection {
public:
    static constexpr int kSpinCount = 2000;

    SpinCriticalSection() = default;
    SpinCriticalSection(const SpinCriticalSection&) = delete;
    SpinCriticalSection& operator=(const SpinCriticalSection&) = delete;

    void enter();
    void leave() { mutex_.unlock(); }
    /// Enters when that needs no wait.
    /// @return true when entered.
    bool tryEnter() { return mutex_.try_lock(); }
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex mutex_;
};

} // namespace KUtils
