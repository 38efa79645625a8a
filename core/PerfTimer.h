// SPDX-License-Identifier: Apache-2.0
/// @file core/PerfTimer.h
/// @brief A stopwatch over the performance counter.
#pragma once

#include <cstdint>

namespace KUtils {

/// Elapsed-time readings in milliseconds (unit 1), microseconds (unit 2) or
/// nanoseconds (unit 3); any other unit code reads 0. Readings are truncated,
/// not rounded. Without a counter (frequency 0) every reading is 0.
class PerfTimer {
public:
    /// Starts the stopwatch: start and lap are the current counter value.
    PerfTimer();

    /// The finest unit the counter resolves: 3 above 999999999 ticks per
    /// second, 2 above 999999, 1 from 1000, else 0.
    int finestUnit() const;
    /// 1000000000 / frequency (truncated); 0 without a counter.
    int64_t nanosecondsPerTick() const;

    /// The time since the start; then start and lap become now.
    int64_t restart(int unit);
    /// The time since the start; nothing changes.
    int64_t elapsed(int unit) const;
    /// The time since the last lap reading (or start); then lap becomes now.
    int64_t lapTime(int unit);

    int64_t frequency = 0;  ///< counter ticks per second; 0 without a counter
    int64_t start = 0;      ///< counter value at construction or restart
    int64_t lap = 0;        ///< counter value at the last lap reading

private:
    /// ticks converted to unit, without intermediate overflow.
    int64_t toUnit(int64_t ticks, int unit) const;
};

} // namespace KUtils
