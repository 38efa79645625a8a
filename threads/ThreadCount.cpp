// SPDX-License-Identifier: Apache-2.0
/// @file threads/ThreadCount.cpp
/// @brief The default thread count and the thread-affinity switch.
#include "threads/ThreadCount.h"

#include "platform/EnvironmentVariable.h"
#include "platform/Processors.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdlib>

namespace KUtils {
namespace {

// The value as a decimal integer: leading white space, an optional sign, then
// digits up to the first other character; 0 without digits. Values beyond the
// long range saturate.
long leadingInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

int clampToInt(long value)
{
    return static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, value)));
}

int numaProcessorCount(const ThreadCountSources& sources)
{
    if (!sources.numaNodeRecords) return 0;
    std::vector<platform::NumaNodeRecord> records;
    if (!sources.numaNodeRecords(records)) return 0;
    int total = 0;
    for (const platform::NumaNodeRecord& record : records) {
        total += static_cast<int>(std::bitset<64>(record.mask).count());
    }
    return total;
}

// Computed while the library's statics are built, before any of its threads
// exist; the function-local static also serves callers from other static
// initialisers that run earlier.
int defaultThreadCountAtLoad()
{
    static const int count = computeDefaultThreadCount();
    return count;
}

[[maybe_unused]] const int g_defaultThreadCount = defaultThreadCountAtLoad();

} // namespace

ThreadCountSources systemThreadCountSources()
{
    ThreadCountSources sources;
    sources.environment = &platform::readEnvironmentVariable;
    if (platform::numaLayoutAvailable(platform::kSystemNumaRoot)) {
        sources.numaNodeRecords = [](std::vector<platform::NumaNodeRecord>& out) {
            return platform::readNumaNodeRecords(platform::kSystemNumaRoot, out);
        };
    }
    sources.processorCount = &platform::systemProcessorCount;
    return sources;
}

int computeDefaultThreadCount(const ThreadCountSources& sources)
{
    std::string value;
    if (sources.environment && sources.environment("KORA_NUM_THREADS", value)) {
        const int requested = clampToInt(leadingInteger(value));
        if (requested > 0) return requested;
    }
    if (threadAffinityAllowed(sources.environment)) {
        // A layout whose nodes hold no processor says nothing about the
        // machine; the processor count serves then.
        const int numa = numaProcessorCount(sources);
        if (numa > 0) return numa;
    }
    return sources.processorCount ? sources.processorCount() : 1;
}

int computeDefaultThreadCount() { return computeDefaultThreadCount(systemThreadCountSources()); }

int getDefaultThreadCount() { return defaultThreadCountAtLoad(); }

int usableProcessorCount()
{
    const int count = getDefaultThreadCount();
    const int affinity = platform::processAffinityCount();
    if (affinity <= 0 || count <= 0) return count;
    return std::min(count, affinity);
}

int threadAffinityAllowed(const EnvironmentReader& environment)
{
    std::string value;
    if (!environment || !environment("KORA_USE_THREAD_AFFINITY", value)) return 1;
    return leadingInteger(value) != 0 ? 1 : 0;
}

int threadAffinityAllowed() { return threadAffinityAllowed(&platform::readEnvironmentVariable); }

} // namespace KUtils
