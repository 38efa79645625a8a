// SPDX-License-Identifier: Apache-2.0
/// @file platform/Futex.cpp
/// @brief Waits and wakes on a word through the Linux futex system call; the
///        channels are the futex's bitset.
#include "platform/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "the kernel sees the atomic as a plain 32-bit word");

constexpr int64_t kNanosecondsPerSecond = 1000000000;

long futexCall(std::atomic<int32_t>& word, int operation, int32_t value, const timespec* timeout,
               uint32_t channels)
{
    return ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                     timeout, nullptr, channels);
}

} // namespace

bool futexWait(std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNanoseconds, uint32_t channels)
{
    if (timeoutNanoseconds < 0) return futexCall(word, FUTEX_WAIT_BITSET, expected, nullptr, channels) == 0;
    // The channelled wait takes its limit as a point of the monotonic clock.
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    timespec limit;
    limit.tv_sec = now.tv_sec + static_cast<time_t>(timeoutNanoseconds / kNanosecondsPerSecond);
    limit.tv_nsec = now.tv_nsec + static_cast<long>(timeoutNanoseconds % kNanosecondsPerSecond);
    if (limit.tv_nsec >= kNanosecondsPerSecond) {
        limit.tv_nsec -= kNanosecondsPerSecond;
        ++limit.tv_sec;
    }
    return futexCall(word, FUTEX_WAIT_BITSET, expected, &limit, channels) == 0;
}

int futexWake(std::atomic<int32_t>& word, int count, uint32_t channels)
{
    const long woken = futexCall(word, FUTEX_WAKE_BITSET, count, nullptr, channels);
    return woken > 0 ? static_cast<int>(woken) : 0;
}

} // namespace platform
