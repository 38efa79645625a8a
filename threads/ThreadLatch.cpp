// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadLatch.cpp
/// @brief Arming, counting down and waiting on a run's latch.
#include "threads/ThreadLatch.h"

namespace KUtils {

void ThreadLatch::arm(int32_t threads)
{
    if (counter.load() > 0) return;
    if (!event) event = std::make_unique<platform::Event>(true);
    counter.store(threads);
    event->reset();
}

bool ThreadLatch::countDown()
{
    if (counter.fetch_sub(1) != 1) return false;
    event->set();
    return true;
}

bool ThreadLatch::waitDone(int timeoutMs)
{
    if (counter.load() <= 0) return true;
    if (!event->wait(timeoutMs)) return counter.load() <= 0;
    if (counter.load() <= 0) return true;
    // A set left over from an earlier run on this latch: clear it so that the
    // next wait blocks again. The last thread of this run lowers the counter
    // before it sets the event, so the check after the reset cannot miss it.
    event->reset();
    return counter.load() <= 0;
}

} // namespace KUtils
