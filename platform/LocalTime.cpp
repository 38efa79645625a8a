// SPDX-License-Identifier: Apache-2.0
/// @file platform/LocalTime.cpp
#include "platform/LocalTime.h"

namespace platform {

int64_t currentTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

bool localTime(int64_t t, std::tm& out)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    // localtime_r fills the caller's out rather than shared static storage, returning null when
    // the conversion fails.
    return localtime_r(&tt, &out) != nullptr;
}

} // namespace platform
