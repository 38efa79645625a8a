// SPDX-License-Identifier: Apache-2.0
/// @file cache/ParticleBoundsJob.cpp
/// @brief Bounding box and bad-particle count of a group's positions.
#include "cache/ParticleBoundsJob.h"

#include "cache/ParticleChannelTable.h"
#include "core/Log.h"

#include <cmath>
#include <vector>

namespace {

/// A thread of the scan bounds at least this many particles. A pass on idle
/// pool threads costs 30-150 us, and a particle's position takes 10-20 ns to
/// read and bound, so that a thread pays for itself from about 100 us of
/// work. Measured on 8 jobs (loaded machine): 16000 particles took 202 us on
/// the pool against 173 us inline, 64000 took 366 us against 707 us.
constexpr int64_t kMinParticlesPerThread = 8192;

} // namespace

// The frame keeps its bounds job for its life: the job borrows the pool's
// threads, and the manager, only while a group is scanned.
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
    int count = particleCount > 0 ? particleCount : 0;
    // The positions are decoded here, before the pass, so that its jobs only
    // read them. A job that decoded them would run the decoder's pass inside
    // this one, on a thread of the manager, while the other jobs wait for the
    // channel's lock; the decoder's pass on this thread has the pool to itself.
    // A group's positions are readable for every particle or for none (none
    // stored, a failed decode, fewer stored than counted): when the first
    // cannot be read, no particle is asked for.
    if (scanned && count > 0) {
        float first[3];
        if (!scanned->getParticleChannel(0, kParticlePosition, first)) count = 0;
    }
    const TRXUtils::ManagerLease lease(*this);
    setupJobs(-1, nullptr, nullptr);
    splitRange(count, kMinParticlesPerThread);
    const size_t pieces = static_cast<size_t>(jobCount);
    std::vector<KUtils::Box> boxes(pieces);
    std::vector<int32_t> counts(pieces, 0);
    group = scanned;
    bounds = boxes.data();
    badCounts = counts.data();
    run(0, nullptr);
    group = nullptr;
    bounds = nullptr;
    badCounts = nullptr;

    int total = 0;
    for (size_t j = 0; j < pieces; ++j) {
        for (int a = 0; a < 3; ++a) {
            if (!(boxes[j].min[a] > boundsMin[a])) boundsMin[a] = boxes[j].min[a];
            if (!(boxes[j].max[a] < boundsMax[a])) boundsMax[a] = boxes[j].max[a];
        }
        total += counts[j];
    }
    if (total > 0) {
        KUtils::logPrintf("#bad particles found in group %s, count:%d\n",
                          scanned ? scanned->getName() : "", total);
    }
    return total;
}
