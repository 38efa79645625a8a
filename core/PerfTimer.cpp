// SPDX-License-Identifier: Apache-2.0
/// @file core/PerfTimer.cpp
/// @brief Readings of the stopwatch.
#include "core/PerfTimer.h"

#include "platform/PerfCounter.h"

#include <limits>

namespace KUtils {

namespace {

int64_t now()
{
    int64_t value = 0;
    // The success flag is ignored; a failed read leaves 0.
    platform::perfCounterValue(value);
    return value;
}

} // namespace

PerfTimer::PerfTimer()
{
    int64_t ticksPerSecond = 0;
    int64_t value = 0;
    const bool haveFrequency = platform::perfCounterFrequency(ticksPerSecond);
    const bool haveValue = platform::perfCounterValue(value);
    // Either query failing makes frequency 0, which turns every reading into 0 and keeps toUnit
    // from dividing by zero.
    frequency = haveFrequency && haveValue ? ticksPerSecond : 0;
    start = value;
    lap = start;
}

int PerfTimer::finestUnit() const
{
    // Above 10^9 ticks per second resolves nanoseconds, above 10^6 microseconds, and from 1000
    // milliseconds.
    if (frequency > 999999999) return 3;
    if (frequency > 999999) return 2;
    if (frequency >= 1000) return 1;
    return 0;
}

// Truncated: a 10 MHz counter gives 100, and any counter faster than 1 GHz gives 0.
int64_t PerfTimer::nanosecondsPerTick() const { return frequency != 0 ? 1000000000 / frequency : 0; }

int64_t PerfTimer::toUnit(int64_t ticks, int unit) const
{
    int64_t perSecond = 0;
    switch (unit) {
    case 1: perSecond = 1000; break;
    case 2: perSecond = 1000000; break;
    case 3: perSecond = 1000000000; break;
    default: return 0;
    }
    // ticks x perSecond overflows 64 bits after about 15 minutes of a 10 MHz
    // counter in nanoseconds; the 128-bit product gives the same truncated
    // quotient for every interval.
    const __int128 scaled = static_cast<__int128>(ticks) * perSecond / frequency;
    // Example: 3 seconds of a 10 MHz counter in milliseconds is 30000000 * 1000 / 10000000 = 3000.
    // Results outside 64 bits are clamped, not wrapped.
    if (scaled > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (scaled < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);
}

int64_t PerfTimer::restart(int unit)
{
    // The check comes before toUnit, which divides by frequency.
    if (frequency == 0) return 0;
    const int64_t current = now();
    const int64_t reading = toUnit(current - start, unit);
    // start and lap take the same reading that was measured, so no ticks are lost between the
    // reading and the reset.
    start = current;
    lap = current;
    return reading;
}

int64_t PerfTimer::elapsed(int unit) const
{
    if (frequency == 0) return 0;
    return toUnit(now() - start, unit);
}

int64_t PerfTimer::lapTime(int unit)
{
    if (frequency == 0) return 0;
    const int64_t current = now();
    // Measured from the previous lap, independent of start; elapsed leaves lap untouched.
    const int64_t reading = toUnit(current - lap, unit);
    lap = current;
    return reading;
}

} // namespace KUtils
