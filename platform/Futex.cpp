// SPDX-License-Identifier: Apache-2.0
/// @file platform/Futex.cpp
/// @brief Waits and wakes on a word through the Linux futex system call.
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

long futexCall(std::atomic<int32_t>& word, int operation, int32_t value, const timespec* timeout)
{
    return ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                     timeout, nullptr, 0);
}

} // namespace

bool futexWait(std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNanoseconds)
{
    if (timeoutNanoseconds < 0) return futexCall(word, FUTEX_WAIT, expected, nullptr) == 0;
    timespec timeout;
    timeout.tv_sec = static_cast<time_t>(timeoutNanoseconds / kNanosecondsPerSecond);
    timeout.tv_nsec = static_cast<long>(timeoutNanoseconds % kNanosecondsPerSecond);
    return futexCall(word, FUTEX_WAIT, expected, &timeout) == 0;
}

int futexWake(std::atomic<int32_t>& word, int count)
{
    const long woken = futexCall(word, FUTEX_WAKE, count, nullptr);
    return woken > 0 ? static_cast<int>(woken) : 0;
}

} // namespace platform
