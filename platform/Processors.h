// SPDX-License-Identifier: Apache-2.0
/// @file platform/Processors.h
/// @brief Processor counts and the processors the process may run on.
#pragma once

#include <cstdint>

namespace platform {

/// The number of processors online, at least 1.
int systemProcessorCount();

/// The number of processors the process may run on (the affinity set of its
/// main thread, which every thread inherits unless it is moved).
/// @return 0 when the set cannot be read.
int processAffinityCount();

/// The processors of group 0 (processors 0 to 63) in the process's affinity
/// set, as a mask.
/// @return false when the set cannot be read.
bool processAffinityMask(uint64_t& mask);

} // namespace platform
