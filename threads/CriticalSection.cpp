// SPDX-License-Identifier: Apache-2.0
/// @file threads/CriticalSection.cpp
/// @brief The spinning enter of SpinCriticalSection.
#include "threads/CriticalSection.h"

#include "platform/Thread.h"

namespace KUtils {

void SpinCriticalSection::enter()
{
    // A holder re-entering succeeds at the first try.
    for (int spin = 0; spin < kSpinCount; ++spin) {
        if (mutex_.try_lock()) return;
        platform::cpuRelax();
    }
    mutex_.lock();
}

} // namespace KUtils
