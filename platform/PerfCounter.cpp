// SPDX-License-Identifier: Apache-2.0
/// @file platform/PerfCounter.cpp
/// @brief The performance counter over the monotonic clock.
#include "platform/PerfCounter.h"

#include <atomic>
#include <time.h>

namespace platform {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

bool monotonicFrequency(int64_t& out)
{
    timespec ts;
    // The clock exists when its resolution can be queried.
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) {
        out = 0;
        return false;
    }
    out = kNanosecondsPerSecond;
    return true;
}

bool monotonicValue(int64_t& out)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        out = 0;
        return false;
    }
    out = static_cast<int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
    return true;
}

const PerfCounterSource kMonotonic{&monotonicFrequency, &monotonicValue};

std::atomic<const PerfCounterSource*> gSource{&kMonotonic};

} // namespace

bool perfCounterFrequency(int64_t& out) { return gSource.load()->frequency(out); }

bool perfCounterValue(int64_t& out) { return gSource.load()->value(out); }

void setPerfCounterSource(const PerfCounterSource* source)
{
    gSource.store(source != nullptr ? source : &kMonotonic);
}

} // namespace platform
