// SPDX-License-Identifier: Apache-2.0
/// @file platform/ThreadCpuTime.cpp
/// @brief The calling thread's processor time from its CPU-time clock.
#include "platform/ThreadCpuTime.h"

#include <time.h>

namespace platform {

int64_t threadCpuTimeNanoseconds()
{
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return -1;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace platform
