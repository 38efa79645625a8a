// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleBoundsJob.cpp
/// @brief Bounding box and bad-particle count of a group's positions.
#include "cache/ParticleBoundsJob.h"

#include "cache/ParticleChannelTable.h"
#include "core/Log.h"

#include <cmath>
#include <vector>

MTComputeParticlesBbox::MTComputeParticlesBbox() : TrxParallel(nullptr) {}

MTComputeParticlesBbox::~MTComputeParticlesBbox() = default;

const char* MTComputeParticlesBbox::name() { return "MTComputeParticlesBbox"; }

void MTComputeParticlesBbox::processJob(TRXUtils::Job* job)
{
    KUtils::Box box = {{1e20f, 1e20f, 1e20f}, {-1e20f, -1e20f, -1e20f}};
    int32_t bad = 0;
    for (int64_t p = job->rangeStart; group && p < job->rangeEnd; ++p) {
        float position[3];
        if (!group->getParticleChannel(static_cast<int>(p), kParticlePosition, position)) continue;
        const float sum = (position[1] + position[0]) + position[2];
        if (!std::isfinite(sum) || std::fabs(sum) >= 100000.0f) {
            ++bad;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            if (!(position[a] > box.min[a])) box.min[a] = position[a];
            if (!(position[a] < box.max[a])) box.max[a] = position[a];
        }
    }
    if (bounds) bounds[job->index] = box;
    if (badCounts) badCounts[job->index] = bad;
}

int MTComputeParticlesBbox::scanGroup(ITarvelPrtGroup* scanned, int particleCount,
                                      float boundsMin[3], float boundsMax[3])
{
    setupJobs(-1, nullptr, nullptr);
    splitRange(particleCount > 0 ? particleCount : 0);
    std::vector<KUtils::Box> boxes(static_cast<size_t>(jobCount));
    std::vector<int32_t> counts(static_cast<size_t>(jobCount), 0);
    group = scanned;
    bounds = boxes.data();
    badCounts = counts.data();
    run(0, nullptr);

    int total = 0;
    for (int j = 0; j < jobCount; ++j) {
        for (int a = 0; a < 3; ++a) {
            if (!(boxes[j].min[a] > boundsMin[a])) boundsMin[a] = boxes[j].min[a];
            if (!(boxes[j].max[a] < boundsMax[a])) boundsMax[a] = boxes[j].max[a];
        }
        total += counts[j];
    }
    group = nullptr;
    bounds = nullptr;
    badCounts = nullptr;
    if (total > 0) {
        KUtils::logPrintf("#bad particles found in group %s, count:%d\n",
                          scanned ? scanned->getName() : "", total);
    }
    return total;
}
