// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleBoundsJob.cpp
/// @brief Bounding box and bad-particle count of a group's positions.
#include "cache/ParticleBoundsJob.h"

#include "cache/ParticleChannelTable.h"
#include "core/Log.h"

#include <cmath>
#include <vector>

namespace {

/// Groups of fewer particles than this are scanned on the calling thread: a
/// pass on idle pool threads costs 30-150 us, and a particle's position takes
/// 10-20 ns to read and bound. Measured break-even on 8 jobs (loaded
/// machine): between 16000 particles (pool 202 us, inline 173 us) and 64000
/// (366 us, 707 us).
constexpr int kMinSharedScan = 16384;

} // namespace

// The frame keeps its bounds job for its life: the job borrows the pool's
// threads only while a group is scanned.
MTComputeParticlesBbox::MTComputeParticlesBbox() : TrxParallel(nullptr, TRXUtils::JobThreads::PerPass) {}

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
    const int count = particleCount > 0 ? particleCount : 0;
    TRXUtils::Job whole;  // a small group's one piece, scanned here
    const bool shared = count >= kMinSharedScan;
    if (shared) {
        setupJobs(-1, nullptr, nullptr);
        splitRange(count);
    } else {
        whole.rangeEnd = whole.rangeLength = count;
    }
    const int pieces = shared ? jobCount : 1;
    std::vector<KUtils::Box> boxes(static_cast<size_t>(pieces));
    std::vector<int32_t> counts(static_cast<size_t>(pieces), 0);
    group = scanned;
    bounds = boxes.data();
    badCounts = counts.data();
    if (shared) {
        run(0, nullptr);
    } else {
        processJob(&whole);
    }

    int total = 0;
    for (int j = 0; j < pieces; ++j) {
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
