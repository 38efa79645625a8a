// SPDX-License-Identifier: Apache-2.0
/// @file platform/Sleep.cpp
/// @brief The sleep over nanosleep.
#include "platform/Sleep.h"

#include <atomic>
#include <cerrno>
#include <time.h>

namespace platform {

namespace {

void systemSleep(int ms)
{
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short; sleep the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::atomic<SleepFunction> gSleep{&systemSleep};

} // namespace

void sleepMilliseconds(int ms) { gSleep.load()(ms); }

void setSleepFunction(SleepFunction fn) { gSleep.store(fn != nullptr ? fn : &systemSleep); }

} // namespace platform
