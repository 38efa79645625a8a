// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadCount.h
/// @brief The process's default thread count and whether threads may be placed.
///
/// Two environment variables configure them: KORA_NUM_THREADS (a leading
/// integer above 0 is the default thread count) and KORA_USE_THREAD_AFFINITY
/// (a value whose leading integer is 0, or that has none, switches NUMA
/// placement and the NUMA-based count off; unset allows both).
#pragma once

#include "platform/NumaNodes.h"

#include <functional>
#include <string>
#include <vector>

namespace KUtils {

/// Reads one environment variable; false when it is not set.
using EnvironmentReader = std::function<bool(const char* name, std::string& value)>;

/// What the default thread count is computed from.
struct ThreadCountSources {
    /// The process environment.
    EnvironmentReader environment;
    /// The machine's NUMA-node records; null when the system offers none
    /// (no NUMA layout), false when reading them fails.
    std::function<bool(std::vector<platform::NumaNodeRecord>&)> numaNodeRecords;
    /// The system's processor count.
    std::function<int()> processorCount;
};

/// The sources of this process: its environment, the kernel's node directory
/// and its processor count.
ThreadCountSources systemThreadCountSources();

/// The default thread count from `sources`: KORA_NUM_THREADS when its leading
/// integer is above 0; else, when thread affinity is allowed and NUMA records
/// can be read, the processors of all nodes; else the processor count.
int computeDefaultThreadCount(const ThreadCountSources& sources);

/// computeDefaultThreadCount over the system sources.
int computeDefaultThreadCount();

/// The default thread count, computed once when the library is loaded.
int getDefaultThreadCount();

/// The smaller of the default thread count and the processors the process may
/// run on; the default count when that set cannot be read or is empty.
int usableProcessorCount();

/// 1 when KORA_USE_THREAD_AFFINITY is unset or its leading integer is not 0;
/// 0 otherwise (a value without digits reads as 0).
int threadAffinityAllowed(const EnvironmentReader& environment);

/// threadAffinityAllowed over the process environment.
int threadAffinityAllowed();

} // namespace KUtils
