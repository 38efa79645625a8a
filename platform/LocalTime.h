// SPDX-License-Identifier: Apache-2.0
/// @file platform/LocalTime.h
/// @brief Wall-clock time and its conversion to the local calendar.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

/// Seconds since 1970-01-01 UTC.
int64_t currentTime();

/// Converts t (seconds since 1970) to the local calendar time.
/// @return false when the conversion fails (out[] is then unspecified).
bool localTime(int64_t t, std::tm& out);

} // namespace platform
