// SPDX-License-Identifier: Apache-2.0
/// @file platform/ThreadCpuTime.h
/// @brief The processor time the calling thread has used.
#pragma once

#include <cstdint>

namespace platform {

/// Nanoseconds of processor time the calling thread has used since it
/// started (user and system time together; time blocked or waiting to run
/// does not count).
/// @return -1 when the system cannot tell.
int64_t threadCpuTimeNanoseconds();

} // namespace platform
