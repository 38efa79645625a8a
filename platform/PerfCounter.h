// SPDX-License-Identifier: Apache-2.0
/// @file platform/PerfCounter.h
/// @brief The high-resolution performance counter and its frequency.
///
/// The counter is the monotonic clock in nanoseconds, so its frequency is
/// 1000000000 ticks per second. Tests install their own tick source to
/// simulate other counters.
#pragma once

#include <cstdint>

namespace platform {

/// Ticks per second of the performance counter.
/// @return false when the counter is unavailable (out is then 0).
bool perfCounterFrequency(int64_t& out);

/// The current value of the performance counter.
/// @return false when the counter cannot be read (out is then 0).
bool perfCounterValue(int64_t& out);

/// A replacement tick source (tests): both functions follow the contracts
/// above.
struct PerfCounterSource {
    bool (*frequency)(int64_t& out);
    bool (*value)(int64_t& out);
};

/// Installs source as the counter (null restores the monotonic clock).
/// The source must outlive its installation. Not meant for concurrent use
/// with readings on other threads.
void setPerfCounterSource(const PerfCounterSource* source);

} // namespace platform
