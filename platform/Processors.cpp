// SPDX-License-Identifier: Apache-2.0
/// @file platform/Processors.cpp
/// @brief Processor counts from sysconf and sched_getaffinity.
#include "platform/Processors.h"

#include <sched.h>
#include <unistd.h>

namespace platform {
namespace {

// The affinity set of the process's main thread (its id is the process id).
bool readProcessAffinity(cpu_set_t& set)
{
    CPU_ZERO(&set);
    return ::sched_getaffinity(::getpid(), sizeof set, &set) == 0;
}

} // namespace

int systemProcessorCount()
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int processAffinityCount()
{
    cpu_set_t set;
    return readProcessAffinity(set) ? CPU_COUNT(&set) : 0;
}

bool processAffinityMask(uint64_t& mask)
{
    cpu_set_t set;
    if (!readProcessAffinity(set)) return false;
    mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) mask |= uint64_t{1} << cpu;
    }
    return true;
}

} // namespace platform
